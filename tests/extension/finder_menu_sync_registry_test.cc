// Start-up and the command registry: the monitored volumes and their notifications,
// tags and eviction, the class's registration and extension main.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <unordered_set>
#include <vector>

#include "extension/finder_menu_sync.h"
#include "platform/findersync/class_registry.h"
#include "platform/testing/test_platform.h"
#include "tests/extension/finder_menu_sync_test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::url;

// Drives the object's life from start-up to destruction against fake system services. Creating it
// sets the monitored directories on the controller, and mount or unmount notifications set them
// again; a generation counter shows that a set was assigned even when its contents are equal. The
// registry tests add commands through the peer, deliver the items' actions and read the results
// off the pasteboard. The last test starts from a bundle on disk and lets the extension's main
// function find and build the class. Expected directories are compared as sets, so their order
// does not matter.
std::unordered_set<URL> urls(std::initializer_list<const char*> texts) {
  std::unordered_set<URL> set;
  for (const char* text : texts) set.insert(url(text));
  return set;
}

TEST(FinderMenuSyncVolumesTest, MonitorsTheRootAndEveryReportedVolume) {
  struct Row {
    const char* name;
    std::optional<std::vector<URL>> volumes;
    std::unordered_set<URL> expected;
  };
  // The root is expected in each row whether or not the file manager reports it, and the third row
  // shows that reporting it does not add it twice.
  const std::vector<Row> rows = {
      {"no volume list: the root alone", std::nullopt, urls({"file:///"})},
      {"an empty list: the root alone", std::vector<URL>{}, urls({"file:///"})},
      {"the root reported too: once", std::vector{url("file:///"), url("file:///Volumes/USB/")},
       urls({"file:///", "file:///Volumes/USB/"})},
      {"several volumes",
       std::vector{url("file:///Volumes/USB/"), url("file:///Volumes/Disk%202/")},
       urls({"file:///", "file:///Volumes/USB/", "file:///Volumes/Disk%202/"})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TestPlatform test;
    // Has to precede the construction below, because the constructor already asks for the volumes.
    test.fakeFileManager.setVolumes(row.volumes);
    FinderMenuSync sync(test.platform);
    EXPECT_EQ(test.controller.directoryURLs(), row.expected);
    // A count of one shows that the constructor assigns the complete set in a single step instead
    // of first the root and then the volumes.
    EXPECT_EQ(test.controller.directoryURLsGeneration(), 1u);
    const auto requests = test.fakeFileManager.volumeRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].propertyKeys, std::nullopt);
    EXPECT_EQ(requests[0].options, 2u);
  }
}

TEST(FinderMenuSyncVolumesTest, EveryMountOrUnmountRecomputesTheSetUntilDestruction) {
  testing::TestPlatform test;
  {
    // Lives in an inner scope so that it is destroyed while the workspace still exists and can
    // post further notifications.
    FinderMenuSync sync(test.platform);
    EXPECT_EQ(test.controller.directoryURLs(), urls({"file:///"}));

    test.fakeFileManager.setVolumes(std::vector{url("file:///Volumes/USB/")});
    test.workspace.postNotification(workspaceDidMountNotification);
    EXPECT_EQ(test.controller.directoryURLs(), urls({"file:///", "file:///Volumes/USB/"}));
    EXPECT_EQ(test.controller.directoryURLsGeneration(), 2u);

    // The set is replaced even when it has not changed.
    test.workspace.postNotification(workspaceDidMountNotification);
    EXPECT_EQ(test.controller.directoryURLsGeneration(), 3u);

    // Having no list at all must drop the USB volume again: the set is computed afresh and not
    // merged with the earlier one.
    test.fakeFileManager.setVolumes(std::nullopt);
    test.workspace.postNotification(workspaceDidUnmountNotification);
    EXPECT_EQ(test.controller.directoryURLs(), urls({"file:///"}));
    EXPECT_EQ(test.controller.directoryURLsGeneration(), 4u);

    // A notification other than mount and unmount must not cause an assignment, so the count stays
    // at 4.
    test.workspace.postNotification("NSWorkspaceDidWakeNotification");
    EXPECT_EQ(test.controller.directoryURLsGeneration(), 4u);

    // "volumesChanged:" through the message dispatch does the same.
    MenuItem sender("", std::nullopt, "");
    ASSERT_TRUE(sync.respondsToSelector("volumesChanged:"));
    sync.perform("volumesChanged:", sender);
    EXPECT_EQ(test.controller.directoryURLsGeneration(), 5u);
  }
  // The observations ended with the instance.
  test.workspace.postNotification(workspaceDidMountNotification);
  test.workspace.postNotification(workspaceDidUnmountNotification);
  // Still 5, the value reached inside the scope, although a mount and an unmount were posted after
  // it ended.
  EXPECT_EQ(test.controller.directoryURLsGeneration(), 5u);
}

// The members are initialized in the order they are declared, and each later one refers to the one
// before it. Keep that order: it also makes the peer and the sync object go before the platform
// they use.
class FinderMenuSyncRegistryTest : public ::testing::Test {
 protected:
  FinderMenuSyncRegistryTest() { testing::storeConfiguration(test.preferences, true); }

  std::shared_ptr<MenuItem> registerCopy(int n) {
    return peer.registerCopy("Copy " + std::to_string(n), {url("file:///f" + std::to_string(n))});
  }
  // Lists what was written so far, so a pick that must do nothing shows as an unchanged list.
  std::vector<std::string> copied() {
    std::vector<std::string> strings;
    for (const auto& entry : test.pasteboard.strings()) strings.push_back(entry.string);
    return strings;
  }

  testing::TestPlatform test;
  FinderMenuSync sync{test.platform};
  FinderMenuSyncTestPeer peer{sync};
};

TEST_F(FinderMenuSyncRegistryTest, ItemsTargetTheInstanceWithIncreasingTags) {
  const auto first = registerCopy(1);
  const auto second = peer.registerHost("Go", FinderContextMenuRequest::goToFolder());
  EXPECT_EQ(first->tag(), 1);
  EXPECT_EQ(second->tag(), 2);
  for (const auto& item : {first, second}) {
    EXPECT_EQ(item->action(), std::optional<std::string>("performMenuAction:"));
    EXPECT_EQ(item->keyEquivalent(), "");
    EXPECT_EQ(item->target(), &sync);
  }
  EXPECT_EQ(first->title(), "Copy 1");
  EXPECT_EQ(testing::describe(peer.command(1)), "copy file:///f1");
  EXPECT_EQ(testing::describe(peer.command(2)), "go to folder");
  // Only two commands were registered, so looking up a tag that was not handed out must give no
  // command.
  EXPECT_EQ(testing::describe(peer.command(3)), "unregistered");
  EXPECT_TRUE(sync.respondsToSelector("performMenuAction:"));
  EXPECT_FALSE(sync.respondsToSelector("performAction:"));
}

TEST_F(FinderMenuSyncRegistryTest, KeepsThe256MostRecentRegistrations) {
  std::vector<std::shared_ptr<MenuItem>> items;
  for (int n = 1; n <= 300; ++n) items.push_back(registerCopy(n));
  // Of 300 registrations the first 44 are evicted, leaving tags 45 to 300. The peer sorts the
  // tags, so the test does not depend on which slot holds which command.
  std::vector<std::int64_t> expected(256);
  std::iota(expected.begin(), expected.end(), 45);
  EXPECT_EQ(peer.registeredTags(), expected);
  EXPECT_EQ(items.back()->tag(), 300);
}

TEST_F(FinderMenuSyncRegistryTest, AnEvictedTagDoesNothingWhileTheNextStillWorks) {
  std::vector<std::shared_ptr<MenuItem>> items;
  for (int n = 1; n <= 256; ++n) items.push_back(registerCopy(n));
  items[0]->deliverAction();
  EXPECT_EQ(copied(), std::vector<std::string>{"/f1"}) << "tag 1 lives until the 257th";

  // One registration beyond the limit evicts exactly the oldest command. The first item then adds
  // nothing to the pasteboard, while the second still adds "/f2".
  registerCopy(257);
  items[0]->deliverAction();
  items[1]->deliverAction();
  EXPECT_EQ(copied(), (std::vector<std::string>{"/f1", "/f2"}));
}

TEST_F(FinderMenuSyncRegistryTest, PickingTwiceRunsTheCommandTwice) {
  const auto item = registerCopy(1);
  item->deliverAction();
  item->deliverAction();
  EXPECT_EQ(copied(), (std::vector<std::string>{"/f1", "/f1"}));
  // Running a command leaves it registered, which is why the second pick works.
  EXPECT_EQ(peer.registeredTags(), std::vector<std::int64_t>{1});
}

TEST_F(FinderMenuSyncRegistryTest, AMenuBuiltTwiceRegistersNewTagsAndTheFirstStillWorks) {
  test.controller.setTargetedURL(url("file:///Users/me/"));
  const auto first = sync.menu(menuKindContextualMenuForContainer);
  const auto second = sync.menu(menuKindContextualMenuForContainer);
  ASSERT_TRUE(first && second);
  std::vector<std::int64_t> firstTags, secondTags;
  for (const auto& item : testing::registeredItems(*first)) firstTags.push_back(item->tag());
  for (const auto& item : testing::registeredItems(*second)) secondTags.push_back(item->tag());
  // Copy, Go to Folder, terminal and the two hidden-files items make five tags per menu; the
  // second menu continues from there instead of reusing them.
  EXPECT_EQ(firstTags, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(secondTags, (std::vector<std::int64_t>{6, 7, 8, 9, 10}));
  // The descriptions contain the commands and not the tags, so two menus with different tags
  // compare equal.
  EXPECT_EQ(testing::describe(*first, sync), testing::describe(*second, sync));

  testing::itemTitled(*first, "Copy File Path")->deliverAction();
  // The pasteboard receives the path without the trailing slash of the targeted directory URL.
  EXPECT_EQ(copied(), std::vector<std::string>{"/Users/me"});
}

// The counter stops at its largest value instead of wrapping around to reuse tags.
TEST_F(FinderMenuSyncRegistryTest, TheTagCounterStopsAtItsLargestValue) {
  constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
  // The counter holds the last tag issued, so this leaves room for exactly one more. The second
  // item gets tag 0 and no registry entry, and picking it copies nothing.
  peer.setNextTag(largest - 1);
  const auto last = registerCopy(1);
  const auto beyond = registerCopy(2);
  EXPECT_EQ(last->tag(), largest);
  EXPECT_EQ(beyond->tag(), 0);
  EXPECT_EQ(peer.nextTag(), largest);
  EXPECT_EQ(peer.registeredTags(), std::vector<std::int64_t>{largest});
  beyond->deliverAction();
  last->deliverAction();
  EXPECT_EQ(copied(), std::vector<std::string>{"/f1"});
}

TEST(FinderMenuSyncRegistrationTest, ExtensionMainBuildsTheClassTheBundleNames) {
  // mkdtemp replaces the six X characters in place, which is why the name is kept in a writable
  // string.
  std::string folder = (fs::temp_directory_path() / "orvane-main-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const fs::path bundle = fs::path(folder) / "OrvaneFinderSync.appex";
  fs::create_directories(bundle / "Contents");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the extension's main function reads it.
  std::ofstream(bundle / "Contents" / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>NSExtension</key><dict>
    <key>NSExtensionPrincipalClass</key><string>OrvaneFinderSync</string>
  </dict>
</dict></plist>
)";
  testing::TestPlatform test;
  test.fakeFileManager.setVolumes(std::vector{url("file:///Volumes/USB/")});

  auto result = extensionMain(URL::fileURL(bundle.string(), true).value(), ClassRegistry::shared(),
                              test.platform);

  // The result holds either the instance or an error text; the text is fetched only if the
  // assertion fails.
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<FinderSync>>(result))
      << std::get<std::string>(result);
  auto& instance = std::get<std::unique_ptr<FinderSync>>(result);
  // The bundle names OrvaneFinderSync while the C++ class is FinderMenuSync, so the cast confirms
  // which class the registry has under that name.
  EXPECT_NE(dynamic_cast<FinderMenuSync*>(instance.get()), nullptr);
  EXPECT_EQ(test.controller.directoryURLs(), urls({"file:///", "file:///Volumes/USB/"}));
  instance.reset();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace orvane
