/*
 * Keeps observers in a vector in the order of adding, and delivers by copying the matching blocks
 * under the mutex and calling them once it is released.
 */
#include "platform/foundation/notification_center.h"

#include <algorithm>

namespace orvane {

NotificationCenter::ObserverId NotificationCenter::addObserver(std::string name, Block block) {
  std::lock_guard lock(mutex_);
  const ObserverId id = ++nextId_;
  entries_.push_back({id, std::move(name), std::make_shared<Block>(std::move(block))});
  return id;
}

void NotificationCenter::removeObserver(ObserverId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
}

void NotificationCenter::post(const Notification& notification) {
  // Observers run outside the lock, so that they may add or remove observers.
  std::vector<std::shared_ptr<Block>> blocks;
  {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
      // The copied pointer keeps the block alive if its observer is removed meanwhile; such a
      // block still runs in this post.
      if (entry.name == notification.name) blocks.push_back(entry.block);
    }
  }
  for (const auto& block : blocks) (*block)(notification);
}

}  // namespace orvane
