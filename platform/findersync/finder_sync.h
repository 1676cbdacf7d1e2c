// FinderSync: plays the FinderSync framework: FIMenuKind, FIFinderSyncController and
// the FIFinderSync base class of an extension's principal class.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/appkit/menu.h"
#include "platform/foundation/url.h"

namespace orvane {

struct Platform;

// FIMenuKind: an unsigned menu kind.
using MenuKind = std::uint32_t;
inline constexpr MenuKind menuKindContextualMenuForItems = 0;
inline constexpr MenuKind menuKindContextualMenuForContainer = 1;
inline constexpr MenuKind menuKindContextualMenuForSidebar = 2;
inline constexpr MenuKind menuKindToolbarItemMenu = 3;

// FIFinderSyncController: what the host (Finder) reports about the menu being asked
// for, and the directories the extension serves. The host sets the targeted URL and
// the selection before it asks for a menu. All members are safe across threads.
class FinderSyncController {
 public:
  virtual ~FinderSyncController() = default;

  // "setDirectoryURLs:": replaces the monitored directories as a whole.
  virtual void setDirectoryURLs(std::unordered_set<URL> urls);
  virtual std::unordered_set<URL> directoryURLs() const;
  // How many times setDirectoryURLs has been called.
  std::uint64_t directoryURLsGeneration() const;

  // "targetedURL": the folder the menu was opened for, if any.
  virtual std::optional<URL> targetedURL() const;
  // "selectedItemURLs": the selected items, or none.
  virtual std::optional<std::vector<URL>> selectedItemURLs() const;

  void setTargetedURL(std::optional<URL> url);
  void setSelectedItemURLs(std::optional<std::vector<URL>> urls);

 private:
  mutable std::mutex mutex_;
  std::unordered_set<URL> directoryURLs_;
  std::uint64_t generation_ = 0;
  std::optional<URL> targetedURL_;
  std::optional<std::vector<URL>> selectedItemURLs_;
};

// FIFinderSync: the base class of an extension's principal class. It receives the
// platform that its services come from.
class FinderSync : public ActionTarget {
 public:
  explicit FinderSync(Platform& platform) : platform_(platform) {}

  // "menuForMenuKind:": the menu to add, or none (the default).
  virtual std::shared_ptr<Menu> menu(MenuKind kind);

  bool respondsToSelector(std::string_view selector) const override;
  void perform(std::string_view selector, MenuItem& sender) override;

 protected:
  Platform& platform() const { return platform_; }

 private:
  Platform& platform_;
};

}  // namespace orvane
