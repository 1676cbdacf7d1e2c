// LinuxPlatform: the platform's services on Linux (GIO mounts, desktop entries and
// icons, command-line clipboard tools, the containing app started detached, the
// user's preference files), gathered into one Platform for a host.
//
// Services never throw. What goes wrong that a person must hear about (no clipboard
// tool, an app that could not be started) is collected as problems, which the host
// reports; the system's own code stays silent.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/findersync/finder_sync.h"
#include "platform/foundation/url.h"
#include "platform/platform.h"

namespace orvane::linux_platform {

struct Options {
  // Domains the process may read but not write (the extension's sandbox entitlement).
  std::set<std::string> readOnlyPreferenceDomains;
  // When set, opening URLs with an application only calls this with a description of
  // what would be opened (the token in a request URL replaced by "…"), and starts nothing.
  std::function<void(const std::string&)> dryRunOpen;
  // When set, opening URLs with the containing app waits for it to end and calls this
  // with its wait status (WorkspaceOptions::appEnded); never for a file manager.
  std::function<void(int waitStatus)> appEnded;
  // A pasteboard of the host's own (GNOME Files' GTK clipboard); the command-line
  // clipboard tools otherwise. Not owned.
  Pasteboard* pasteboard = nullptr;
  // Folders of application bundles that the workspace searches after
  // "$XDG_DATA_HOME/orvane/Applications" and "<XDG data dir>/orvane/Applications"
  // (for example the folder that holds the installed Orvane.app).
  std::vector<std::string> applicationDirectories;
  // False for a process that never runs a main loop (WorkspaceOptions::watchChanges).
  bool watchChanges = true;
};

class LinuxWorkspace;

class LinuxPlatform {
 public:
  explicit LinuxPlatform(const Options& options = {});
  ~LinuxPlatform();
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  Platform& platform();
  FinderSyncController& controller();
  // The workspace behind platform().workspace, for what only Linux has (the cache,
  // the application folders). See linux_workspace.h for the main loop it needs.
  LinuxWorkspace& workspace();

  // The problems met since the last call, each a sentence that says what went wrong
  // and how to fix it.
  std::vector<std::string> takeProblems();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// An extension module loaded from its bundle and its principal class built. The
// instance is destroyed with this; the module stays loaded for the rest of the
// process, since the instance may leave code of the module behind in the platform.
class LoadedExtension {
 public:
  LoadedExtension(void* module, std::unique_ptr<FinderSync> instance);
  ~LoadedExtension();
  LoadedExtension(LoadedExtension&&) noexcept;
  LoadedExtension& operator=(LoadedExtension&&) noexcept;
  FinderSync& instance() { return *instance_; }

 private:
  void* module_;
  std::unique_ptr<FinderSync> instance_;
};

// Extension main on Linux: loads <appex>/Contents/MacOS/<CFBundleExecutable> (dlopen,
// RTLD_NOW | RTLD_LOCAL), takes that module's class registry from its exported C
// function `orvane::ClassRegistry* orvane_class_registry()`, and builds the principal
// class its Info.plist names. The text says why it could not, and how to fix it.
std::variant<LoadedExtension, std::string> loadExtension(const URL& extensionBundleURL,
                                                         Platform& platform);

}  // namespace orvane::linux_platform
