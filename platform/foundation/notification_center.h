// NotificationCenter: plays NSNotificationCenter (here, the workspace's own centre).
// Observers run synchronously on the posting thread, in the order they were added.
// Safe to use from several threads; an observer may add or remove observers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvane {

struct Notification {
  std::string name;
};

class NotificationCenter {
 public:
  using ObserverId = std::uint64_t;
  using Block = std::function<void(const Notification&)>;

  // Observes notifications named `name` from any sender.
  ObserverId addObserver(std::string name, Block block);
  // Withdraws an observation; unknown ids are ignored.
  void removeObserver(ObserverId id);
  void post(const Notification& notification);

 private:
  struct Entry {
    ObserverId id;
    std::string name;
    std::shared_ptr<Block> block;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
  ObserverId nextId_ = 0;
};

}  // namespace orvane
