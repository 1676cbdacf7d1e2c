// The bundles this build lays out: the app's and the extension's Info.plist, the
// extension's entitlements and module, and that the containing app is found for the
// built extension but not for a copy of it outside the app.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "extension/finder_menu_sync.h"
#include "platform/findersync/class_registry.h"
#include "platform/foundation/property_list.h"
#include "platform/testing/test_platform.h"
#include "shared/configuration/finder_context_menu_store.h"
#include "tests/extension/finder_menu_sync_test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Reads the property lists of the built bundles and compares them with the constants the code
// itself uses, then starts the extension from two places. The first three tests share one path:
// readPlist decodes a file, stringAt or find picks a key, and the value is compared. The last test
// needs no property list: it passes a bundle's location to extensionMain and follows one menu pick
// through to the request the workspace records. A renamed class or preference domain therefore
// fails here if the bundle files are not changed with it.
const fs::path appBundle = ORVANE_BUILT_APP_BUNDLE;
const fs::path extensionBundle = appBundle / "Contents/PlugIns/OrvaneFinderSync.appex";

// Records a failure and returns an empty value instead of stopping the test, because gtest's
// ASSERT macros can only be used in functions that return void.
plist::Value readPlist(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  // The stream buffer iterators take the bytes as they are, without skipping whitespace as
  // formatted input would.
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  auto decoded = plist::decode(bytes);
  if (auto* error = std::get_if<plist::Error>(&decoded)) {
    ADD_FAILURE() << path << ": " << error->message;
    return plist::Value();
  }
  return std::get<plist::Value>(decoded);
}

// A missing key and a value that is not a string both give the same marker, such as "<missing
// CFBundleName>", so the failed comparison names the key and no null pointer is followed.
std::string stringAt(const plist::Value& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  return value && value->string() ? *value->string() : "<missing " + std::string(key) + ">";
}

URL directoryURL(const fs::path& path) { return URL::fileURL(path.string(), true).value(); }

TEST(BundleLayoutTest, TheAppBundleNamesItsExecutable) {
  const plist::Value info = readPlist(appBundle / "Contents/Info.plist");
  EXPECT_EQ(stringAt(info, "CFBundleIdentifier"), "com.orvane.app");
  EXPECT_EQ(stringAt(info, "CFBundleExecutable"), "orvane");
  EXPECT_EQ(stringAt(info, "CFBundleName"), "Orvane");
  EXPECT_EQ(stringAt(info, "CFBundlePackageType"), "APPL");
}

TEST(BundleLayoutTest, TheExtensionBundleNamesItsPrincipalClassAndModule) {
  const plist::Value info = readPlist(extensionBundle / "Contents/Info.plist");
  EXPECT_EQ(stringAt(info, "CFBundleIdentifier"), "com.orvane.app.finder-sync");
  EXPECT_EQ(stringAt(info, "CFBundleExecutable"), "OrvaneFinderSync");
  EXPECT_EQ(stringAt(info, "CFBundlePackageType"), "XPC!");
  const plist::Value* extension = info.find("NSExtension");
  ASSERT_NE(extension, nullptr);
  // Compared with the class's own constant, so the name in the property list and the name in the
  // code can only change together.
  EXPECT_EQ(stringAt(*extension, "NSExtensionPrincipalClass"), FinderMenuSync::className);
  EXPECT_EQ(stringAt(*extension, "NSExtensionPointIdentifier"), "com.apple.FinderSync");
  EXPECT_TRUE(fs::is_regular_file(extensionBundle / "Contents/MacOS/OrvaneFinderSync"));
}

TEST(BundleLayoutTest, TheEntitlementsAllowReadingTheSharedDomainOnly) {
  const plist::Value entitlements =
      readPlist(extensionBundle / "Contents/OrvaneFinderSync.entitlements");
  ASSERT_NE(entitlements.dictionary(), nullptr);
  // The exact count makes an added entitlement fail, even one that the checks below never ask for.
  EXPECT_EQ(entitlements.dictionary()->size(), 2u);
  const plist::Value* sandbox = entitlements.find("com.apple.security.app-sandbox");
  // This only establishes that the key holds a boolean; a stored false passes here and is caught
  // by the next line.
  ASSERT_TRUE(sandbox && sandbox->boolean());
  EXPECT_TRUE(*sandbox->boolean());
  const plist::Value* readOnly =
      entitlements.find("com.apple.security.temporary-exception.shared-preference.read-only");
  ASSERT_NE(readOnly, nullptr);
  // The whole array is compared, so a second readable domain would fail as well as a wrong one.
  EXPECT_EQ(*readOnly,
            plist::Value(plist::Array{std::string(FinderContextMenuStore::preferenceDomain)}));
}

// The built extension finds the built app; the same bundle copied out of the app is
// still loaded by extension main, but has no containing app to send requests to.
TEST(BundleLayoutTest, TheContainingAppHoldsForTheBuiltExtensionOnly) {
  // mkdtemp writes the generated name over the six X's, so it needs this writable string, which
  // afterwards holds the real path.
  std::string folder = (fs::temp_directory_path() / "orvane-copy-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const fs::path copy = fs::path(folder) / "OrvaneFinderSync.appex";
  fs::copy(extensionBundle, copy, fs::copy_options::recursive);

  struct Row {
    fs::path bundle;
    std::optional<URL> app;
  };
  for (const Row& row : {Row{extensionBundle, directoryURL(appBundle)}, Row{copy, std::nullopt}}) {
    SCOPED_TRACE(row.bundle.string());
    // A new platform for each row keeps the request opened by the first row out of the second
    // row's count.
    testing::TestPlatform test;
    testing::storeConfiguration(test.preferences, true);
    test.bundles.setBundleURL(directoryURL(row.bundle));
    auto result = extensionMain(directoryURL(row.bundle), ClassRegistry::shared(), test.platform);
    // The message reads the string alternative only when the assertion fails; on success the
    // result holds the other alternative and std::get would throw.
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<FinderSync>>(result))
        << std::get<std::string>(result);
    // The result keeps ownership, so this pointer is valid only as long as the result is.
    auto* sync = dynamic_cast<FinderMenuSync*>(std::get<0>(result).get());
    ASSERT_NE(sync, nullptr);

    EXPECT_EQ(FinderMenuSyncTestPeer(*sync).containingApp(), row.app);
    const auto menu = sync->menu(menuKindContextualMenuForContainer);
    ASSERT_NE(menu, nullptr);
    testing::itemTitled(*menu, "Go to Folder…")->deliverAction();
    const auto requests = test.workspace.openRequests();
    if (row.app) {
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].applicationURL, *row.app);
    } else {
      EXPECT_TRUE(requests.empty());
    }
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace orvane
