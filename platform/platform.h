// Platform: the services the system's code reaches, gathered in one object that is
// passed in (the stand-ins for "defaultManager", "sharedWorkspace",
// "generalPasteboard", "defaultController", "bundleForClass:", the AppKit classes and
// CFPreferences). The services are not owned; they outlive everything built with them.
#pragma once

#include "platform/appkit/menu.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/workspace.h"
#include "platform/findersync/finder_sync.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"
#include "platform/preferences/preferences.h"

namespace orvane {

struct Platform {
  FileManager& fileManager;
  Workspace& workspace;
  Pasteboard& pasteboard;
  FinderSyncController& finderSyncController;
  BundleLocator& bundles;
  MenuFactory& menus;
  Preferences& preferences;
};

}  // namespace orvane
