// ProblemLog: the problems the Linux services met that a person must hear about, kept
// until the host takes them. Each problem is one sentence saying what went wrong and
// how to fix it; none carries a request URL or its token. Safe across threads.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orvane::linux_platform {

class ProblemLog {
 public:
  void add(std::string problem) {
    std::lock_guard lock(mutex_);
    problems_.push_back(std::move(problem));
  }
  // The problems added since the last call, oldest first.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(problems_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> problems_;
};

}  // namespace orvane::linux_platform
