// What the tests of FinderMenuSync share: a peer that reaches the class's private
// operations and registry, the shared configuration written through the store, and
// texts that describe menus and commands so that a table row can state them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "extension/finder_menu_sync.h"
#include "platform/appkit/menu.h"
#include "platform/foundation/url.h"
#include "platform/foundation/uuid.h"
#include "platform/testing/fake_preferences.h"
#include "shared/configuration/finder_context_menu_settings.h"
#include "shared/configuration/finder_context_menu_store.h"
#include "shared/requests/finder_context_menu_request.h"

namespace orvane {

class FinderMenuSyncTestPeer {
 public:
  // A registered command: the URLs to copy, or the request for the containing app.
  using CommandView = std::variant<std::vector<URL>, FinderContextMenuRequest>;

  explicit FinderMenuSyncTestPeer(FinderMenuSync& sync) : sync_(sync) {}

  std::optional<CommandView> command(std::int64_t tag) {
    std::optional<FinderMenuSync::Command> found = sync_.lookup(tag);
    if (!found) return std::nullopt;
    if (const auto* copy = std::get_if<FinderMenuSync::Command::CopyPaths>(&found->value())) {
      return CommandView(copy->urls);
    }
    return CommandView(std::get<FinderMenuSync::Command::Host>(found->value()).request);
  }
  std::vector<std::int64_t> registeredTags() {
    std::lock_guard lock(sync_.commandLock);
    std::vector<std::int64_t> tags;
    for (const auto& slot : sync_.commands) {
      if (slot) tags.push_back(slot->first);
    }
    std::sort(tags.begin(), tags.end());
    return tags;
  }
  std::int64_t nextTag() {
    std::lock_guard lock(sync_.commandLock);
    return sync_.nextTag;
  }
  void setNextTag(std::int64_t tag) {
    std::lock_guard lock(sync_.commandLock);
    sync_.nextTag = tag;
  }

  std::shared_ptr<MenuItem> registerCopy(std::string title, std::vector<URL> urls) {
    return sync_.item(title, FinderMenuSync::Command::copyPaths(std::move(urls)));
  }
  std::shared_ptr<MenuItem> registerHost(std::string title, FinderContextMenuRequest request) {
    return sync_.item(title, FinderMenuSync::Command::host(std::move(request)));
  }

  std::optional<URL> contextDirectory(const std::optional<URL>& target,
                                      const std::vector<URL>& selection) {
    return sync_.contextDirectory(target, selection);
  }
  std::optional<URL> containingApp() { return sync_.containingApp(); }

 private:
  FinderMenuSync& sync_;
};

namespace testing {

inline URL url(std::string_view text) {
  std::optional<URL> parsed = URL::parse(text);
  if (!parsed) ADD_FAILURE() << "not a URL: " << text;
  return parsed.value_or(*URL::parse("file:///invalid-test-url"));
}

// Saves the configuration through the store and gives the token it was stored with.
// The token stays the same over later saves until clearConfiguration.
inline UUID storeConfiguration(FakePreferences& preferences, bool isEnabled,
                               std::string_view languageCode = "en",
                               std::vector<FinderFavoriteApp> favorites = {}) {
  EXPECT_TRUE(FinderContextMenuStore::save(
      FinderContextMenuSettings(isEnabled, std::move(favorites)), languageCode,
      FinderContextMenuStore::preferenceDomain, preferences));
  std::optional<FinderContextMenuConfiguration> stored =
      FinderContextMenuStore::load(FinderContextMenuStore::preferenceDomain, preferences);
  EXPECT_TRUE(stored.has_value());
  return stored ? stored->token() : UUID::random();
}

inline void clearConfiguration(FakePreferences& preferences) {
  preferences.setValue("configuration", std::nullopt, FinderContextMenuStore::preferenceDomain);
  preferences.synchronize(FinderContextMenuStore::preferenceDomain);
}

inline std::string describe(const FinderContextMenuRequest& request) {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, FinderContextMenuRequest::LaunchFavorite>) {
          return "favorite " + value.bundleIdentifier;
        } else if constexpr (std::is_same_v<T, FinderContextMenuRequest::OpenTerminal>) {
          return "terminal " + value.directory.absoluteString();
        } else if constexpr (std::is_same_v<T, FinderContextMenuRequest::ShowHiddenFiles>) {
          return value.visible ? "show hidden" : "hide hidden";
        } else {
          return "go to folder";
        }
      },
      request.value());
}

inline std::string describe(const std::optional<FinderMenuSyncTestPeer::CommandView>& command) {
  if (!command) return "unregistered";
  if (const auto* urls = std::get_if<std::vector<URL>>(&*command)) {
    std::string text = "copy";
    for (const URL& u : *urls) text += " " + u.absoluteString();
    return text;
  }
  return describe(std::get<FinderContextMenuRequest>(*command));
}

// One line per entry of the menu: "---" for a separator, "Title > " for a holder
// followed by its submenu's entries indented by two spaces, and "Title = command" for
// a registered item. Whatever breaks the common rules of the menu's items is added as
// a test failure: registered items send "performMenuAction:" to `sync` with no key
// equivalent; the holder has no action, no target and no tag; menus do not
// auto-enable their items.
inline std::vector<std::string> describe(const Menu& menu, FinderMenuSync& sync,
                                         const std::string& indent = "") {
  FinderMenuSyncTestPeer peer(sync);
  std::vector<std::string> lines;
  EXPECT_FALSE(menu.autoenablesItems()) << indent << "menu " << menu.title();
  for (const std::shared_ptr<MenuItem>& item : menu.items()) {
    if (item->isSeparatorItem()) {
      lines.push_back(indent + "---");
    } else if (item->submenu()) {
      EXPECT_FALSE(item->action().has_value()) << item->title();
      EXPECT_EQ(item->target(), nullptr) << item->title();
      EXPECT_EQ(item->tag(), 0) << item->title();
      EXPECT_EQ(item->submenu()->title(), item->title());
      lines.push_back(indent + item->title() + " >");
      for (std::string& line : describe(*item->submenu(), sync, indent + "  ")) {
        lines.push_back(std::move(line));
      }
    } else {
      EXPECT_EQ(item->action(), std::optional<std::string>("performMenuAction:")) << item->title();
      EXPECT_EQ(item->keyEquivalent(), "") << item->title();
      EXPECT_EQ(item->target(), &sync) << item->title();
      lines.push_back(indent + item->title() + " = " + describe(peer.command(item->tag())));
    }
  }
  return lines;
}

// The registered items of a menu and its submenus, in menu order.
inline std::vector<std::shared_ptr<MenuItem>> registeredItems(const Menu& menu) {
  std::vector<std::shared_ptr<MenuItem>> items;
  for (const std::shared_ptr<MenuItem>& item : menu.items()) {
    if (item->submenu()) {
      for (auto& inner : registeredItems(*item->submenu())) items.push_back(std::move(inner));
    } else if (!item->isSeparatorItem()) {
      items.push_back(item);
    }
  }
  return items;
}

inline std::shared_ptr<MenuItem> itemTitled(const Menu& menu, std::string_view title) {
  for (const std::shared_ptr<MenuItem>& item : registeredItems(menu)) {
    if (item->title() == title) return item;
  }
  ADD_FAILURE() << "no item titled " << title;
  return nullptr;
}

}  // namespace testing
}  // namespace orvane
