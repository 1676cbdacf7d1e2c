// FinderMenuSync: the principal class of the Finder Sync extension, registered under
// the class name "OrvaneFinderSync". It serves every mounted volume, builds the
// context menu, keeps the command behind each menu item in a registry keyed by the
// item's tag, and runs the item the user picks: copying paths itself, or handing a
// request URL to the containing app.
//
// Nothing here reports an error: every failure ends the operation silently.
//
// Threads: menus may be built and items picked on different threads; `commandLock`
// guards the registry for one registration or one lookup at a time. The monitored
// directories are refreshed on whatever thread posts the workspace's mount and
// unmount notifications.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/findersync/finder_sync.h"
#include "platform/foundation/lock.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/url.h"
#include "shared/requests/finder_context_menu_request.h"

namespace orvane {

class FinderMenuSyncTestPeer;

class FinderMenuSync : public FinderSync {
 public:
  // The name under which the class is registered and the bundle names it.
  static constexpr std::string_view className = "OrvaneFinderSync";

  // "init": hands the controller the monitored directories and observes the
  // workspace's mount and unmount notifications. The platform outlives the instance.
  explicit FinderMenuSync(Platform& platform);
  // Withdraws both observations, so that a later notification cannot reach a destroyed
  // instance. Must not run while another thread is delivering one of them.
  ~FinderMenuSync() override;
  FinderMenuSync(const FinderMenuSync&) = delete;
  FinderMenuSync& operator=(const FinderMenuSync&) = delete;

  // "menuForMenuKind:": the context menu for kinds 0 to 2, built afresh; none for any
  // other kind, with no configuration stored, or with the menu switched off.
  std::shared_ptr<Menu> menu(MenuKind kind) override;

  // The class's method list: "init", "menuForMenuKind:", "performMenuAction:" and
  // "volumesChanged:".
  bool respondsToSelector(std::string_view selector) const override;
  // Runs "performMenuAction:" with the picked item, or "volumesChanged:" (which
  // ignores its argument); other selectors do nothing.
  void perform(std::string_view selector, MenuItem& sender) override;

 private:
  friend class FinderMenuSyncTestPeer;

  // What picking a registered item does. A value: the registry keeps its own copy and
  // a lookup hands out another.
  class Command {
   public:
    // Each case swaps its payload in place, so that two commands of one case change
    // places without moving either.
    struct CopyPaths {
      explicit CopyPaths(std::vector<URL>&& paths) : urls(std::move(paths)) {}
      friend void swap(CopyPaths& a, CopyPaths& b) noexcept { a.urls.swap(b.urls); }
      std::vector<URL> urls;
    };
    struct Host {
      explicit Host(FinderContextMenuRequest&& hostRequest) : request(std::move(hostRequest)) {}
      friend void swap(Host& a, Host& b) noexcept { swap(a.request, b.request); }
      FinderContextMenuRequest request;
    };
    using Case = std::variant<CopyPaths, Host>;

    static Command copyPaths(std::vector<URL> urls) {
      return Command(std::in_place_type<CopyPaths>, std::move(urls));
    }
    static Command host(FinderContextMenuRequest request) {
      return Command(std::in_place_type<Host>, std::move(request));
    }
    const Case& value() const { return value_; }
    void exchange(Command& other) noexcept { value_.swap(other.value_); }

   private:
    // Builds the case in place.
    template <typename Kind, typename Payload>
    Command(std::in_place_type_t<Kind> kind, Payload&& payload)
        : value_(kind, std::forward<Payload>(payload)) {}
    Case value_;
  };

  // "volumesChanged:": recomputes the monitored directories; the notification's
  // contents are not looked at.
  void volumesChanged(const Notification& notification);
  // Hands the controller "/" and every mounted volume that is not hidden.
  void refreshMonitoredDirectories();

  // Makes an item that sends "performMenuAction:" to this instance and registers
  // command under a new tag, the item's tag. Tags run 1, 2, 3, … and are never
  // reused; the registry keeps the 256 most recent. Once the counter has reached the
  // largest 64-bit value, further items get tag 0, which is never registered, so they
  // do nothing when picked. command is left holding the command that the new one
  // evicted, if any, for the caller to destroy once the lock is released.
  std::shared_ptr<MenuItem> item(MenuTitle title, Command&& command);

  // The folder that a menu refers to: the single selected folder, else the target
  // unless it is known not to be a folder, else the folder of the first selected item,
  // else the target's folder; none with no target and no selection.
  std::optional<URL> contextDirectory(const std::optional<URL>& target,
                                      const std::vector<URL>& selection);

  // "performMenuAction:": runs the command registered under the sender's tag, if the
  // shared configuration is present and switched on.
  void performMenuAction(MenuItem& sender);
  // The command registered under tag, copied out; the entry stays registered.
  std::optional<Command> lookup(std::int64_t tag);

  // The app bundle holding this extension's bundle in its Contents/PlugIns folder, or
  // none when the extension lies anywhere else. Worked out anew on every use.
  std::optional<URL> containingApp() const;

  // Tag n lives in slot n % registryCapacity until tag n + registryCapacity takes the
  // slot over: a ring, so registering a command allocates nothing of its own.
  static constexpr std::size_t registryCapacity = 256;
  using RegisteredCommand = std::optional<std::pair<std::int64_t, Command>>;
  RegisteredCommand& slotFor(std::int64_t tag) {
    return commands[static_cast<std::uint64_t>(tag) % registryCapacity];
  }

  Lock commandLock;
  std::vector<RegisteredCommand> commands = std::vector<RegisteredCommand>(registryCapacity);
  std::int64_t nextTag = 0;

  NotificationCenter::ObserverId mountObserver_ = 0;
  NotificationCenter::ObserverId unmountObserver_ = 0;
};

}  // namespace orvane
