// The context menu: which kinds get one, the items and their order, the titles in both
// languages, the command behind every item, and the favourites submenu with its icons.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extension/finder_menu_sync.h"
#include "platform/testing/test_platform.h"
#include "tests/extension/finder_menu_sync_test_support.h"

namespace orvane {
namespace {

using testing::describe;
using testing::url;

// Checks the context menu by turning it into text lines and comparing them with what a table
// states. Each table row gets a fresh fake platform, into which the stored configuration, the
// targeted URL and the selection are put before the menu is requested, since those are the inputs
// the menu is built from. The rows also tie the visible items to the tags in the command registry.
// A fixture with three favourites then covers what text lines cannot show: icons, keys set on the
// items, and identifiers that must survive many later menus.
constexpr const char* docs = "file:///Users/me/Docs/";
constexpr const char* fileA = "file:///Users/me/Docs/a.txt";
// The escaped space stays escaped in the expected lines, because describe prints a URL's absolute
// string and not its path.
constexpr const char* fileB = "file:///Users/me/Docs/b%20c.txt";
constexpr const char* fileC = "file:///Users/me/Docs/d.txt";
// A file URL that names a host does not count as local, so rows using it expect neither a copy of
// it nor a terminal command for it.
constexpr const char* remoteDocs = "file://server/Docs/";
constexpr const char* remoteFile = "file://server/Docs/x.txt";
constexpr const char* webPage = "https://example.com/a.txt";
// The path itself is local, but the fragment is enough for the URL to be left out of the copied
// selection.
constexpr const char* withFragment = "file:///Users/me/Docs/e.txt#top";

// With nothing, no configuration is written at all; with switchedOff, one is written whose enabled
// flag is false. Both must lead to no menu, but they reach that answer from different stored
// states.
enum class Stored { nothing, switchedOff, switchedOn };

// The names become the item titles and the identifiers become the commands, so the expected lines
// depend on both and on this order.
std::vector<FinderFavoriteApp> twoFavorites() {
  return {
      FinderFavoriteApp("com.apple.Safari", "Safari", url("file:///Applications/Safari.app/")),
      FinderFavoriteApp("com.apple.mail", "Mail", url("file:///System/Applications/Mail.app/"))};
}

// The defaults describe an items menu with an enabled English configuration and no favourites, so
// a row states just what differs. Designated initializers must follow the order of these fields,
// so moving a field means reordering the rows that name it.
struct MenuRow {
  const char* name;
  MenuKind kind = menuKindContextualMenuForItems;
  Stored stored = Stored::switchedOn;
  const char* languageCode = "en";
  bool favorites = false;
  // Without a value the test does not call the controller's setter, which is how a row expresses
  // that Finder gave no target. The selection works the same way.
  std::optional<const char*> target = std::nullopt;
  std::optional<std::vector<const char*>> selection = std::nullopt;
  // The menu's lines (see testing::describe); empty when there must be no menu.
  std::vector<std::string> expected = {};
};

// Must stay above the menus built from it: objects in one source file are initialized in the order
// they are defined, and lines reads this one as its default tail while englishFolderMenu is being
// initialized.
const std::vector<std::string> englishTail = {"---", "Hide Hidden Files = hide hidden",
                                              "Show Hidden Files = show hidden"};

// Takes the head by value so that the tail can be appended to it directly. The tail may itself be
// a whole menu: the Chinese favourites row puts four lines before the six of chineseFolderMenu and
// so expects ten.
std::vector<std::string> lines(std::vector<std::string> head,
                               const std::vector<std::string>& tail = englishTail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The menu for a local folder when the folder itself is copied. Copy and terminal both name the
// target here, whereas in the rows that copy selected files just the terminal command does.
const std::vector<std::string> englishFolderMenu =
    lines({"Copy File Path = copy file:///Users/me/Docs/", "Go to Folder… = go to folder",
           "Open in Terminal = terminal file:///Users/me/Docs/"});
const std::vector<std::string> chineseFolderMenu =
    lines({"复制文件路径 = copy file:///Users/me/Docs/", "前往… = go to folder",
           "在终端中打开 = terminal file:///Users/me/Docs/"},
          {"---", "隐藏隐藏文件 = hide hidden", "显示隐藏文件 = show hidden"});

// A row without expected lines demands that no menu is returned. The two hidden-files items and Go
// to Folder need no directory, so they are still expected when the target is remote or absent; the
// copy and terminal items drop out then.
const std::vector<MenuRow> menuRows = {
    {.name = "items menu over three local files in a local folder",
     .target = docs,
     .selection = std::vector{fileA, fileB, fileC},
     .expected = lines({"Copy File Path = copy " + std::string(fileA) + " " + fileB + " " + fileC,
                        "Go to Folder… = go to folder",
                        "Open in Terminal = terminal file:///Users/me/Docs/"})},
    {.name = "folder background copies and opens the folder, the selection unread",
     .kind = menuKindContextualMenuForContainer,
     .target = docs,
     .selection = std::vector{fileA},
     .expected = englishFolderMenu},
    {.name = "sidebar behaves like the folder background",
     .kind = menuKindContextualMenuForSidebar,
     .target = docs,
     .selection = std::vector{fileA},
     .expected = englishFolderMenu},
    {.name = "no selected URL is local: the target is copied",
     .target = docs,
     .selection = std::vector{remoteFile, webPage, withFragment},
     .expected = englishFolderMenu},
    {.name = "non-local selected URLs are dropped one by one, order kept",
     .target = docs,
     .selection = std::vector{fileB, remoteFile, fileA, withFragment},
     .expected = lines({"Copy File Path = copy " + std::string(fileB) + " " + fileA,
                        "Go to Folder… = go to folder",
                        "Open in Terminal = terminal file:///Users/me/Docs/"})},
    {.name = "a non-local target with nothing selected",
     .kind = menuKindContextualMenuForContainer,
     .target = remoteDocs,
     .expected = lines({"Go to Folder… = go to folder"})},
    {.name = "no target and no selection", .expected = lines({"Go to Folder… = go to folder"})},
    {.name = "one selected file without a target opens its folder",
     .selection = std::vector{fileA},
     .expected =
         lines({"Copy File Path = copy " + std::string(fileA), "Go to Folder… = go to folder",
                "Open in Terminal = terminal file:///Users/me/Docs/"})},
    {.name = "toolbar menu", .kind = menuKindToolbarItemMenu, .target = docs},
    {.name = "kind 4", .kind = 4, .target = docs},
    {.name = "largest kind", .kind = std::numeric_limits<MenuKind>::max(), .target = docs},
    {.name = "no configuration, items", .stored = Stored::nothing, .target = docs},
    {.name = "no configuration, container",
     .kind = menuKindContextualMenuForContainer,
     .stored = Stored::nothing,
     .target = docs},
    {.name = "no configuration, sidebar",
     .kind = menuKindContextualMenuForSidebar,
     .stored = Stored::nothing,
     .target = docs},
    {.name = "switched off, items",
     .stored = Stored::switchedOff,
     .favorites = true,
     .target = docs,
     .selection = std::vector{fileA}},
    {.name = "switched off, container",
     .kind = menuKindContextualMenuForContainer,
     .stored = Stored::switchedOff,
     .target = docs},
    {.name = "switched off, sidebar",
     .kind = menuKindContextualMenuForSidebar,
     .stored = Stored::switchedOff,
     .target = docs},
    {.name = "favourites come first, in stored order, then a separator",
     .favorites = true,
     .target = docs,
     .selection = std::vector{fileA},
     .expected = lines(
         {"Favorite Apps >", "  Safari = favorite com.apple.Safari",
          "  Mail = favorite com.apple.mail", "---", "Copy File Path = copy " + std::string(fileA),
          "Go to Folder… = go to folder", "Open in Terminal = terminal file:///Users/me/Docs/"})},
    {.name = "favourites with a non-local target",
     .kind = menuKindContextualMenuForContainer,
     .favorites = true,
     .target = remoteDocs,
     .expected =
         lines({"Favorite Apps >", "  Safari = favorite com.apple.Safari",
                "  Mail = favorite com.apple.mail", "---", "Go to Folder… = go to folder"})},
    {.name = "Chinese favourites",
     .kind = menuKindContextualMenuForContainer,
     .languageCode = "zh-Hans",
     .favorites = true,
     .target = docs,
     .expected = lines({"常用应用 >", "  Safari = favorite com.apple.Safari",
                        "  Mail = favorite com.apple.mail", "---"},
                       chineseFolderMenu)},
    {.name = "zh",
     .kind = menuKindContextualMenuForContainer,
     .languageCode = "zh",
     .target = docs,
     .expected = chineseFolderMenu},
    {.name = "zh-Hant",
     .kind = menuKindContextualMenuForContainer,
     .languageCode = "zh-Hant",
     .target = docs,
     .expected = chineseFolderMenu},
    {.name = "ZH_tw",
     .kind = menuKindContextualMenuForContainer,
     .languageCode = "ZH_tw",
     .target = docs,
     .expected = chineseFolderMenu},
    {.name = "en",
     .kind = menuKindContextualMenuForContainer,
     .languageCode = "en",
     .target = docs,
     .expected = englishFolderMenu},
    {.name = "fr",
     .kind = menuKindContextualMenuForContainer,
     .languageCode = "fr",
     .target = docs,
     .expected = englishFolderMenu},
    {.name = "empty language code",
     .kind = menuKindContextualMenuForContainer,
     .languageCode = "",
     .target = docs,
     .expected = englishFolderMenu},
    // "zh" must begin the code: nothing is trimmed.
    {.name = "a blank before zh",
     .kind = menuKindContextualMenuForContainer,
     .languageCode = " zh",
     .target = docs,
     .expected = englishFolderMenu},
};

// The platform is declared before the sync object in each pass, so the fakes outlive the object
// that uses them.
TEST(FinderMenuSyncMenuTest, MenusByKindConfigurationLanguageAndContext) {
  for (const MenuRow& row : menuRows) {
    SCOPED_TRACE(row.name);
    testing::TestPlatform test;
    // Skipping the store leaves the preferences without any configuration, which is a different
    // case from saving one that is switched off.
    if (row.stored != Stored::nothing) {
      testing::storeConfiguration(
          test.preferences, row.stored == Stored::switchedOn, row.languageCode,
          row.favorites ? twoFavorites() : std::vector<FinderFavoriteApp>{});
    }
    if (row.target) test.controller.setTargetedURL(url(*row.target));
    if (row.selection) {
      std::vector<URL> selection;
      for (const char* text : *row.selection) selection.push_back(url(text));
      test.controller.setSelectedItemURLs(selection);
    }
    FinderMenuSync sync(test.platform);
    FinderMenuSyncTestPeer peer(sync);

    std::shared_ptr<Menu> menu = sync.menu(row.kind);

    // An empty list stands for a refused menu. The registry check relies on the sync object being
    // new in this pass, so any tag found would come from the refused request itself.
    if (row.expected.empty()) {
      EXPECT_EQ(menu, nullptr);
      EXPECT_TRUE(peer.registeredTags().empty()) << "a refused menu registers nothing";
      continue;
    }
    // Ends the whole test when the menu is missing, because the checks below dereference it; later
    // rows are then not run.
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "");
    // Besides giving the lines, describe adds failures of its own for wrong actions, targets or
    // key equivalents, so this one call checks more than the text.
    EXPECT_EQ(describe(*menu, sync), row.expected);
    // Tags are handed out in menu order, favourites first, from 1.
    std::int64_t expectedTag = 0;
    // The favourites holder and the separators are not registered and take no tag. With two
    // favourites in a local folder, Safari and Mail get 1 and 2 and the other five items get 3 to
    // 7.
    for (const auto& item : testing::registeredItems(*menu)) EXPECT_EQ(item->tag(), ++expectedTag);
    // The counter holds the last tag handed out, not the one to come: after a plain folder menu
    // with five registered items it reads 5.
    EXPECT_EQ(peer.nextTag(), expectedTag);
  }
}

// Three favourites cover three outcomes of the icon lookup: an application found at another place,
// one found only at its stored location, and one whose icon cannot be used. The constructor body
// runs after both members are initialized, so it can hand safariIcon to the workspace.
class FinderMenuSyncFavoritesTest : public ::testing::Test {
 protected:
  FinderMenuSyncFavoritesTest() {
    // Safari is found by its identifier in a new place; Mail is no longer installed;
    // Broken's icon is not an image.
    test.workspace.installApplication("com.apple.Safari", url("file:///Apps/Safari.app/"));
    // The icon is filed under the path without the trailing slash that the application's URL
    // carries, which is the form the lookups are expected to use.
    test.workspace.setIcon("/Apps/Safari.app", safariIcon);
    test.workspace.setNonImageIcon("/Applications/Broken.app");
    testing::storeConfiguration(
        test.preferences, true, "en",
        {FinderFavoriteApp("com.apple.Safari", "Safari", url("file:///Applications/Safari.app/")),
         FinderFavoriteApp("com.apple.mail", "Mail", url("file:///System/Applications/Mail.app/")),
         FinderFavoriteApp("com.example.broken", "Broken",
                           url("file:///Applications/Broken.app/"))});
  }

  // Relies on the favourites holder being the first entry. On a missing submenu it records a
  // failure and returns an empty list, so the size assertion in the calling test stops it before
  // any item is indexed. The shared pointers keep the items alive after the menu is released.
  std::vector<std::shared_ptr<MenuItem>> favoriteItems(FinderMenuSync& sync) {
    std::shared_ptr<Menu> menu = sync.menu(menuKindContextualMenuForContainer);
    if (!menu || menu->items().empty() || !menu->items().front()->submenu()) {
      ADD_FAILURE() << "no favourites submenu";
      return {};
    }
    return menu->items().front()->submenu()->items();
  }

  std::shared_ptr<Image> safariIcon = std::make_shared<Image>("safari-icon", Size{512, 512});
  testing::TestPlatform test;
};

TEST_F(FinderMenuSyncFavoritesTest, IconsAreSmallCopiesOfTheInstalledOrStoredLocation) {
  FinderMenuSync sync(test.platform);
  const std::vector<std::shared_ptr<MenuItem>> items = favoriteItems(sync);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]->title(), "Safari");
  EXPECT_EQ(items[1]->title(), "Mail");
  EXPECT_EQ(items[2]->title(), "Broken");
  // One lookup per favourite, in menu order. Safari's uses the place where it is installed now,
  // and the other two use the stored URLs because the workspace knows no application with their
  // identifiers.
  EXPECT_EQ(test.workspace.iconPaths(),
            (std::vector<std::string>{"/Apps/Safari.app", "/System/Applications/Mail.app",
                                      "/Applications/Broken.app"}));

  ASSERT_NE(items[0]->image(), nullptr);
  EXPECT_EQ(items[0]->image()->source(), "safari-icon");
  EXPECT_EQ(items[0]->image()->size(), (Size{16, 16}));
  // Compares pointers, not contents. Together with the unchanged 512 by 512 size of the original,
  // it shows that shrinking the menu's icon leaves the image shared with the workspace alone.
  EXPECT_NE(items[0]->image(), safariIcon) << "the workspace's icon is copied, not resized";
  EXPECT_EQ(safariIcon->size(), (Size{512, 512}));
  EXPECT_EQ(items[0]->valueForKey("preferredImageVisibility"), 1);

  // A missing app keeps its item, with the icon of its stored location.
  ASSERT_NE(items[1]->image(), nullptr);
  // No icon was set for this path, so the fake workspace supplies one whose source names the path
  // that was asked for.
  EXPECT_EQ(items[1]->image()->source(), "icon:/System/Applications/Mail.app");
  EXPECT_EQ(items[1]->image()->size(), (Size{16, 16}));
  EXPECT_EQ(items[1]->valueForKey("preferredImageVisibility"), 1);

  // An icon that is not an image leaves the item without one, and nothing else is set.
  EXPECT_EQ(items[2]->image(), nullptr);
  EXPECT_EQ(items[2]->valueForKey("preferredImageVisibility"), std::nullopt);
  EXPECT_EQ(std::dynamic_pointer_cast<testing::FakeMenuItem>(items[2])->keysSet(),
            std::vector<std::string>{});
}

TEST_F(FinderMenuSyncFavoritesTest, ItemsThatDoNotRespondToTheSelectorKeepTheirImagesOnly) {
  // Must come before the menu is built, since the items' answer to the selector is consulted while
  // they are being set up.
  test.menus.setItemsRespondToImageVisibility(false);
  FinderMenuSync sync(test.platform);
  const std::vector<std::shared_ptr<MenuItem>> items = favoriteItems(sync);
  ASSERT_EQ(items.size(), 3u);
  // Stops before the third item, which has no image in the first place because its icon is not
  // one.
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(items[i]->title());
    ASSERT_NE(items[i]->image(), nullptr);
    EXPECT_EQ(items[i]->image()->size(), (Size{16, 16}));
    EXPECT_EQ(std::dynamic_pointer_cast<testing::FakeMenuItem>(items[i])->keysSet(),
              std::vector<std::string>{});
  }
}

// The registry keeps a copy of each favourite's identifier however many menus come
// after, while the storage of evicted identifiers is reused for new ones: identifiers
// short and long, and a configuration that changes between menus.
TEST_F(FinderMenuSyncFavoritesTest, EveryFavoriteKeepsItsOwnIdentifierAsMenusEvictOthers) {
  // The lists differ in length, so the same position in consecutive menus holds different
  // identifiers and the registry slots do not line up from round to round.
  const std::vector<std::vector<std::string>> configurations = {
      {"a.b", "com.example.a-rather-long-identifier-of-an-application", "org.example.Mid"},
      {"com.example.another-long-one-that-needs-its-own-storage", "x.y", "z.w.v", "q.r"},
  };
  FinderMenuSync sync(test.platform);
  FinderMenuSyncTestPeer peer(sync);
  std::vector<std::pair<std::int64_t, std::string>> earlier;  // tags of the last menu
  // With no target or selection, a menu registers its favourites plus three other items: six or
  // seven commands. Forty rounds make 20 × 6 + 20 × 7 = 260, which passes the registry's limit of
  // 256 in the last round; 39 rounds would reach only 253 and evict nothing.
  for (int round = 0; round < 40; ++round) {
    const std::vector<std::string>& identifiers = configurations[round % 2];
    std::vector<FinderFavoriteApp> favorites;
    for (const std::string& identifier : identifiers) {
      favorites.emplace_back(identifier, "App", url("file:///Applications/App.app/"));
    }
    // The sync object was created before any of these saves, so the menu must read the
    // configuration anew when it is requested.
    testing::storeConfiguration(test.preferences, true, "en", std::move(favorites));
    const std::vector<std::shared_ptr<MenuItem>> items = favoriteItems(sync);
    ASSERT_EQ(items.size(), identifiers.size());
    // Checked after the new menu has registered its items and before the list is replaced, so it
    // shows that the new identifiers did not overwrite those of the menu before. Those tags are
    // recent enough to be still registered.
    for (const auto& [tag, expected] : earlier) {
      EXPECT_EQ(testing::describe(peer.command(tag)), "favorite " + expected) << "round " << round;
    }
    earlier.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(testing::describe(peer.command(items[i]->tag())), "favorite " + identifiers[i])
          << "round " << round;
      earlier.emplace_back(items[i]->tag(), identifiers[i]);
    }
  }
}

}  // namespace
}  // namespace orvane
