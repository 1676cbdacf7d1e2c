// TestPlatform: a Platform made of test doubles, each reachable by its own type so
// that a test can set it up and inspect it. The extension bundle starts out inside an
// app bundle ("/Applications/Orvane.app/Contents/PlugIns/OrvaneFinderSync.appex/").
#pragma once

#include "platform/findersync/finder_sync.h"
#include "platform/platform.h"
#include "platform/testing/fake_bundle_locator.h"
#include "platform/testing/fake_file_manager.h"
#include "platform/testing/fake_menu_factory.h"
#include "platform/testing/fake_pasteboard.h"
#include "platform/testing/fake_preferences.h"
#include "platform/testing/fake_workspace.h"

namespace orvane::testing {

struct TestPlatform {
  inline static const char* const defaultExtensionBundle =
      "file:///Applications/Orvane.app/Contents/PlugIns/OrvaneFinderSync.appex/";

  // fileManager, when given, replaces fakeFileManager in the platform (not owned).
  explicit TestPlatform(FileManager* fileManager = nullptr)
      : platform{fileManager ? *fileManager : fakeFileManager,
                 workspace,
                 pasteboard,
                 controller,
                 bundles,
                 menus,
                 preferences} {}
  TestPlatform(const TestPlatform&) = delete;
  TestPlatform& operator=(const TestPlatform&) = delete;

  // The members come before `platform`, which refers to them.
  FakeFileManager fakeFileManager;
  FakeWorkspace workspace;
  FakePasteboard pasteboard;
  FinderSyncController controller;
  FakeBundleLocator bundles{*URL::parse(defaultExtensionBundle)};
  FakeMenuFactory menus;
  FakePreferences preferences;
  Platform platform;
};

}  // namespace orvane::testing
