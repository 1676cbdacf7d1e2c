// FakeMenuFactory: the AppKit classes for tests. Its items can be switched to those of
// a system whose menu items do not respond to "setPreferredImageVisibility:"; every
// item records the keys set on it by key-value coding.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/appkit/menu.h"

namespace orvane::testing {

class FakeMenuItem : public MenuItem {
 public:
  FakeMenuItem(MenuTitle title, std::optional<Selector> action, std::string_view keyEquivalent,
               bool respondsToImageVisibility)
      : MenuItem(title, action, keyEquivalent),
        respondsToImageVisibility_(respondsToImageVisibility) {}

  bool respondsToSelector(std::string_view selector) const override {
    if (selector == "setPreferredImageVisibility:") return respondsToImageVisibility_;
    return MenuItem::respondsToSelector(selector);
  }
  void setValueForKey(std::string_view key, std::int64_t value) override {
    {
      std::lock_guard lock(mutex_);
      keysSet_.emplace_back(key);
    }
    MenuItem::setValueForKey(key, value);
  }
  std::vector<std::string> keysSet() const {
    std::lock_guard lock(mutex_);
    return keysSet_;
  }

 private:
  const bool respondsToImageVisibility_;
  mutable std::mutex mutex_;
  std::vector<std::string> keysSet_;
};

class FakeMenuFactory : public MenuFactory {
 public:
  std::shared_ptr<MenuItem> makeItem(MenuTitle title, std::optional<Selector> action,
                                     std::string_view keyEquivalent) override {
    return std::make_shared<FakeMenuItem>(title, action, keyEquivalent,
                                          itemsRespondToImageVisibility_.load());
  }

  // Items made from now on answer "respondsToSelector:" for
  // "setPreferredImageVisibility:" with `responds`.
  void setItemsRespondToImageVisibility(bool responds) {
    itemsRespondToImageVisibility_.store(responds);
  }

 private:
  std::atomic<bool> itemsRespondToImageVisibility_ = true;
};

}  // namespace orvane::testing
