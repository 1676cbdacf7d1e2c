// Picking an item: copying paths, host requests opened with the containing app, the
// configuration read at pick time, and the location of the containing app.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extension/finder_menu_sync.h"
#include "platform/appkit/pasteboard.h"
#include "platform/testing/test_platform.h"
#include "tests/extension/finder_menu_sync_test_support.h"

namespace orvane {
namespace {

using testing::FakePasteboard;
using testing::url;

// Picks items and checks what reaches the fake pasteboard and workspace. Items are registered
// directly through the test peer or taken from a built menu; deliverAction then sends them to
// FinderMenuSync, which finds the command by its tag, reads the stored configuration, and copies
// text or opens a request URL with the containing app. Since the configuration is read at the
// pick, tests change it between creating an item and delivering its action. This URL is the app
// expected while a test leaves the bundle location alone.
const URL containingAppURL = *URL::parse("file:///Applications/Orvane.app/");

// The members depend on each other in the order they are declared: sync uses the platform and peer
// uses sync. Moving one up would have it built from an object that does not exist yet.
class FinderMenuSyncDispatchTest : public ::testing::Test {
 protected:
  // The configuration is stored after sync has been built, which works because a pick reads it
  // afresh. The pasteboard starts with content of another type, so that leaving it alone can be
  // told from clearing it.
  FinderMenuSyncDispatchTest() {
    token = testing::storeConfiguration(test.preferences, true);
    test.pasteboard.setContents(FakePasteboard::Entry{"earlier", "public.html"});
  }

  // Registers a copy command without building a menu, so a test can choose URLs that no menu would
  // need to offer.
  std::shared_ptr<MenuItem> copyItem(std::vector<URL> urls) {
    return peer.registerCopy("Copy File Path", std::move(urls));
  }
  // The registered request carries no token; that is added when the item is picked.
  std::shared_ptr<MenuItem> goItem() {
    return peer.registerHost("Go to Folder…", FinderContextMenuRequest::goToFolder());
  }
  // The events are checked as well as the contents, since clearing the pasteboard and putting the
  // same entry back would leave the contents equal.
  void expectPasteboardUntouched() {
    EXPECT_EQ(test.pasteboard.events(), std::vector<std::string>{});
    EXPECT_EQ(test.pasteboard.contents(), (FakePasteboard::Entry{"earlier", "public.html"}));
  }

  testing::TestPlatform test;
  FinderMenuSync sync{test.platform};
  FinderMenuSyncTestPeer peer{sync};
  // Only a starting value; the constructor replaces it with the token that was stored.
  UUID token = UUID::random();
};

TEST_F(FinderMenuSyncDispatchTest, CopyReplacesThePasteboardWithTheJoinedPaths) {
  copyItem(
      {url("file:///Users/me/a.txt"), url("https://example.com/x"), url("file:///Users/me/b%20c/")})
      ->deliverAction();
  EXPECT_EQ(test.pasteboard.events(), (std::vector<std::string>{"clear", "set"}));
  // The web address is left out, "%20" becomes a space and the folder's trailing separator is
  // dropped, which leaves two paths joined by a line break.
  EXPECT_EQ(test.pasteboard.contents(), (FakePasteboard::Entry{"/Users/me/a.txt\n/Users/me/b c",
                                                               std::string(pasteboardTypeString)}));
  EXPECT_TRUE(test.workspace.openRequests().empty());
}

TEST_F(FinderMenuSyncDispatchTest, CopyWithoutALocalURLLeavesThePasteboardAlone) {
  // A file URL that names a host is not local either, so no path is left to copy. The pasteboard
  // must not even be cleared, or the person would lose what was there.
  copyItem({url("https://example.com/x"), url("file://server/share/y")})->deliverAction();
  copyItem({})->deliverAction();
  expectPasteboardUntouched();
}

TEST_F(FinderMenuSyncDispatchTest, AHostRequestIsOpenedWithTheContainingAppInTheBackground) {
  goItem()->deliverAction();
  const auto requests = test.workspace.openRequests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(requests[0].urls.size(), 1u);
  // Decoding with the stored token checks the token and the payload in one step.
  EXPECT_EQ(FinderContextMenuRequest::fromURL(requests[0].urls[0], token),
            FinderContextMenuRequest::goToFolder());
  EXPECT_EQ(requests[0].applicationURL, containingAppURL);
  EXPECT_FALSE(requests[0].configuration.activates);
  EXPECT_FALSE(requests[0].hasCompletionHandler);
  expectPasteboardUntouched();
}

TEST_F(FinderMenuSyncDispatchTest, EachMenuRequestReachesTheAppWithItsPayload) {
  test.controller.setTargetedURL(url("file:///Users/me/Docs/"));
  // Storing again keeps the token already there, so the one from the constructor still decodes the
  // requests below.
  testing::storeConfiguration(
      test.preferences, true, "en",
      {FinderFavoriteApp("com.apple.Safari", "Safari", url("file:///Applications/Safari.app/"))});
  const auto menu = sync.menu(menuKindContextualMenuForContainer);
  ASSERT_NE(menu, nullptr);
  const std::vector<std::pair<const char*, FinderContextMenuRequest>> expected = {
      {"Safari", FinderContextMenuRequest::launchFavorite("com.apple.Safari")},
      {"Go to Folder…", FinderContextMenuRequest::goToFolder()},
      {"Open in Terminal", FinderContextMenuRequest::openTerminal(url("file:///Users/me/Docs/"))},
      {"Hide Hidden Files", FinderContextMenuRequest::showHiddenFiles(false)},
      {"Show Hidden Files", FinderContextMenuRequest::showHiddenFiles(true)},
  };
  for (const auto& [title, request] : expected) {
    SCOPED_TRACE(title);
    testing::itemTitled(*menu, title)->deliverAction();
    const auto requests = test.workspace.openRequests();
    ASSERT_FALSE(requests.empty());
    // Requests pile up over the loop, so the last one belongs to this pick. Had the pick opened
    // nothing, the previous row's request would be found here and its payload would not match.
    ASSERT_EQ(requests.back().urls.size(), 1u);
    EXPECT_EQ(FinderContextMenuRequest::fromURL(requests.back().urls[0], token), request);
  }
}

TEST_F(FinderMenuSyncDispatchTest, TheTokenIsTheOneStoredWhenTheItemIsPicked) {
  const auto item = goItem();
  // Clearing first is what makes the next store create a new token; the assertion below makes sure
  // that it did.
  testing::clearConfiguration(test.preferences);
  const UUID later = testing::storeConfiguration(test.preferences, true);
  ASSERT_NE(later, token);
  item->deliverAction();
  const auto requests = test.workspace.openRequests();
  ASSERT_EQ(requests.size(), 1u);
  // Accepted with the new token and refused with the old one, so the item cannot have kept the
  // token from when it was registered.
  EXPECT_TRUE(FinderContextMenuRequest::fromURL(requests[0].urls[0], later).has_value());
  EXPECT_FALSE(FinderContextMenuRequest::fromURL(requests[0].urls[0], token).has_value());
}

TEST_F(FinderMenuSyncDispatchTest, SwitchedOffOrWithoutConfigurationNothingHappens) {
  test.controller.setTargetedURL(url("file:///Users/me/"));
  const auto menu = sync.menu(menuKindContextualMenuForContainer);
  ASSERT_NE(menu, nullptr);
  // The items are kept from a menu built while the configuration was on, and the same ones are
  // picked in each of the three states below.
  const auto items = testing::registeredItems(*menu);

  // Switched off after the menu was shown.
  testing::storeConfiguration(test.preferences, false);
  for (const auto& item : items) item->deliverAction();
  // Nothing stored, or something that does not decode.
  testing::clearConfiguration(test.preferences);
  for (const auto& item : items) item->deliverAction();
  test.preferences.setValue("configuration", plist::Value(plist::Data{'n', 'o'}),
                            FinderContextMenuStore::preferenceDomain);
  for (const auto& item : items) item->deliverAction();

  expectPasteboardUntouched();
  EXPECT_TRUE(test.workspace.openRequests().empty());
}

TEST_F(FinderMenuSyncDispatchTest, AnUnregisteredTagReadsNoConfiguration) {
  // A baseline, so reads made during setup do not count.
  const int before = test.preferences.synchronizeCount();
  MenuItem stranger("Stranger", Selector("performMenuAction:"), "");
  stranger.setTarget(&sync);
  // Nothing has been registered in this fresh sync, so no command has tag 7. Target and selector
  // are real, so the action does arrive and is dropped at the tag lookup, before the configuration
  // is read.
  stranger.setTag(7);
  stranger.deliverAction();
  EXPECT_EQ(test.preferences.synchronizeCount(), before);
  expectPasteboardUntouched();
  EXPECT_TRUE(test.workspace.openRequests().empty());
}

TEST_F(FinderMenuSyncDispatchTest, OutsideAnAppBundleNothingOpensButCopyingWorks) {
  // No app bundle encloses this path, so a request has nothing to be opened with, while copying
  // needs no app.
  test.bundles.setBundleURL(url("file:///home/me/build/OrvaneFinderSync.appex/"));
  goItem()->deliverAction();
  EXPECT_TRUE(test.workspace.openRequests().empty());
  copyItem({url("file:///Users/me/a.txt")})->deliverAction();
  EXPECT_EQ(test.pasteboard.contents(),
            (FakePasteboard::Entry{"/Users/me/a.txt", std::string(pasteboardTypeString)}));
}

TEST_F(FinderMenuSyncDispatchTest, ARequestWithoutAURLNeverLooksForTheApp) {
  // A folder on another host gives no request URL. The empty list of classes asked for shows that
  // the URL is made first and the bundle is looked up only if there is one.
  peer.registerHost("Open in Terminal",
                    FinderContextMenuRequest::openTerminal(url("file://server/share/")))
      ->deliverAction();
  EXPECT_TRUE(test.workspace.openRequests().empty());
  EXPECT_TRUE(test.bundles.classesAsked().empty());
}

TEST(FinderMenuSyncContainingAppTest, FollowsTheBundleLayoutExactly) {
  struct Row {
    const char* extension;
    std::optional<const char*> app;
  };
  // The app is three levels above the extension: Menu.appex, PlugIns, Contents, then Tools.app. A
  // trailing separator makes no difference, but each name and suffix must match in case, and a
  // path with too few levels gives no app.
  const std::vector<Row> rows = {
      {"file:///Applications/Tools.app/Contents/PlugIns/Menu.appex/",
       "file:///Applications/Tools.app/"},
      {"file:///Applications/Tools.app/Contents/PlugIns/Menu.appex",
       "file:///Applications/Tools.app/"},
      {"file:///Users/me/Any%20Name.app/Contents/PlugIns/Other.appex/",
       "file:///Users/me/Any%20Name.app/"},
      {"file:///Applications/Tools.app/Contents/PlugIns/Menu.APPEX/", std::nullopt},
      {"file:///Applications/Tools.APP/Contents/PlugIns/Menu.appex/", std::nullopt},
      {"file:///Applications/Tools.app/Contents/plugins/Menu.appex/", std::nullopt},
      {"file:///Applications/Tools.app/Contents/Plugins/Menu.appex/", std::nullopt},
      {"file:///Applications/Tools.app/contents/PlugIns/Menu.appex/", std::nullopt},
      {"file:///Applications/Tools.app/Contents/PlugIns/Menu.bundle/", std::nullopt},
      {"file:///home/me/build/Menu.appex/", std::nullopt},
      {"file:///Menu.appex/", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.extension);
    testing::TestPlatform test;
    test.bundles.setBundleURL(url(row.extension));
    FinderMenuSync sync(test.platform);
    const std::optional<URL> app = FinderMenuSyncTestPeer(sync).containingApp();
    // Both must agree before either value is read, as the row's app may be absent too.
    ASSERT_EQ(app.has_value(), row.app.has_value());
    if (app) {
      EXPECT_EQ(app->absoluteString(), *row.app);
    }
    // One lookup for each call, made for the FinderMenuSync class itself, even when no app is
    // found.
    ASSERT_EQ(test.bundles.classesAsked().size(), 1u);
    EXPECT_EQ(test.bundles.classesAsked()[0], typeid(FinderMenuSync).name());
  }
}

}  // namespace
}  // namespace orvane
