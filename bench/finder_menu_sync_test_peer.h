// FinderMenuSyncTestPeer for the benchmarks: reaches the registry of FinderMenuSync
// (its registration, item(_:_:), and its lookup by tag) without going through a menu.
// The tests have a peer of the same name with more in it; a program links one or the
// other, never both.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>

#include "extension/finder_menu_sync.h"
#include "platform/appkit/menu.h"
#include "shared/requests/finder_context_menu_request.h"

namespace orvane {

class FinderMenuSyncTestPeer {
 public:
  explicit FinderMenuSyncTestPeer(FinderMenuSync& sync) : sync_(sync) {}

  std::shared_ptr<MenuItem> registerHost(std::string title, FinderContextMenuRequest request) {
    return sync_.item(title, FinderMenuSync::Command::host(std::move(request)));
  }
  // True when a command is registered under tag; the lookup copies it out, as a pick does.
  bool lookup(std::int64_t tag) { return sync_.lookup(tag).has_value(); }
  std::int64_t nextTag() {
    std::lock_guard lock(sync_.commandLock);
    return sync_.nextTag;
  }
  // The URLs held by the registered copy commands, all together.
  std::size_t copiedURLCount() {
    std::lock_guard lock(sync_.commandLock);
    std::size_t count = 0;
    for (const auto& slot : sync_.commands) {
      if (!slot) continue;
      if (const auto* copy =
              std::get_if<FinderMenuSync::Command::CopyPaths>(&slot->second.value())) {
        count += copy->urls.size();
      }
    }
    return count;
  }
  // How many commands the registry keeps at most.
  static constexpr std::size_t capacity() { return FinderMenuSync::registryCapacity; }
  std::size_t registeredCount() {
    std::lock_guard lock(sync_.commandLock);
    return static_cast<std::size_t>(
        std::count_if(sync_.commands.begin(), sync_.commands.end(),
                      [](const auto& slot) { return slot.has_value(); }));
  }

 private:
  FinderMenuSync& sync_;
};

}  // namespace orvane
