// Status: the outcome of one step of the app. A failure carries the sentence that
// tells the person what went wrong and how to fix it; the command prints it and exits
// non-zero.
#pragma once

#include <string>
#include <utility>

namespace orvane::app {

class [[nodiscard]] Status {
 public:
  static Status success() { return Status(); }
  static Status failure(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !failed_; }
  const std::string& message() const { return message_; }

 private:
  Status() = default;
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

}  // namespace orvane::app
