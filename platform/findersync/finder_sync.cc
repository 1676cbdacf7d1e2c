/*
 * Holds the host's menu state behind one mutex and gives FinderSync its do-nothing defaults.
 * Getters return copies made under the lock, so a result stays usable while another thread sets
 * new values. Each call locks by itself, so two getters called in turn may see different updates.
 */
#include "platform/findersync/finder_sync.h"

namespace orvane {

void FinderSyncController::setDirectoryURLs(std::unordered_set<URL> urls) {
  std::lock_guard lock(mutex_);
  directoryURLs_ = std::move(urls);
  // Counts calls, not changes: setting the same directories twice takes it from 0 to 2.
  ++generation_;
}

std::unordered_set<URL> FinderSyncController::directoryURLs() const {
  std::lock_guard lock(mutex_);
  return directoryURLs_;
}

std::uint64_t FinderSyncController::directoryURLsGeneration() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

std::optional<URL> FinderSyncController::targetedURL() const {
  std::lock_guard lock(mutex_);
  return targetedURL_;
}

std::optional<std::vector<URL>> FinderSyncController::selectedItemURLs() const {
  std::lock_guard lock(mutex_);
  return selectedItemURLs_;
}

void FinderSyncController::setTargetedURL(std::optional<URL> url) {
  std::lock_guard lock(mutex_);
  targetedURL_ = std::move(url);
}

void FinderSyncController::setSelectedItemURLs(std::optional<std::vector<URL>> urls) {
  std::lock_guard lock(mutex_);
  selectedItemURLs_ = std::move(urls);
}

std::shared_ptr<Menu> FinderSync::menu(MenuKind) { return nullptr; }

// With false here, MenuItem::deliverAction stops before it calls perform.
bool FinderSync::respondsToSelector(std::string_view) const { return false; }

void FinderSync::perform(std::string_view, MenuItem&) {}

}  // namespace orvane
