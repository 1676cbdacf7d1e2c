#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "linux_test_support.h"
#include "platform/linux/linux_platform.h"

namespace orvane::linux_platform {
namespace {

using linux_test::TemporaryFolder;
using linux_test::writeFile;

std::string extensionInfo(const std::string& executable, const std::string& principalClass) {
  std::string info =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
      "\t<key>CFBundleIdentifier</key>\n\t<string>com.orvane.test.extension</string>\n";
  if (!executable.empty()) {
    info += "\t<key>CFBundleExecutable</key>\n\t<string>" + executable + "</string>\n";
  }
  if (!principalClass.empty()) {
    info +=
        "\t<key>NSExtension</key>\n\t<dict>\n\t\t<key>NSExtensionPrincipalClass</key>\n"
        "\t\t<string>" +
        principalClass + "</string>\n\t</dict>\n";
  }
  return info + "</dict>\n</plist>\n";
}

// An extension bundle inside an app bundle, holding a copy of a built module.
class LoadExtensionTest : public ::testing::Test {
 protected:
  void makeBundle(const std::string& module, const std::string& executable,
                  const std::string& principalClass) {
    std::filesystem::remove_all(appex);
    writeFile(appex + "/Contents/Info.plist", extensionInfo(executable, principalClass));
    std::filesystem::create_directories(appex + "/Contents/MacOS");
    if (!module.empty()) {
      std::filesystem::copy_file(
          module, appex + "/Contents/MacOS/" + (executable.empty() ? "unnamed" : executable));
    }
  }
  URL appexURL() const { return *URL::fileURL(appex, true); }

  TemporaryFolder root;
  std::string appex = root / "Host.app/Contents/PlugIns/Test.appex";
  LinuxPlatform host;
};

TEST_F(LoadExtensionTest, BuildsThePrincipalClassFromTheBundlesModule) {
  makeBundle(ORVANE_TEST_EXTENSION_MODULE, "test-menu", "OrvaneTestSync");
  auto loaded = loadExtension(appexURL(), host.platform());
  ASSERT_TRUE(std::holds_alternative<LoadedExtension>(loaded)) << std::get<std::string>(loaded);
  LoadedExtension extension = std::move(std::get<LoadedExtension>(loaded));
  // The class's bundle, found from the module that holds it, is the extension bundle.
  const auto menu = extension.instance().menu(0);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title(), appexURL().absoluteString());
}

TEST_F(LoadExtensionTest, SaysWhyABundleCannotBeLoaded) {
  struct Row {
    std::string name;
    std::string module;
    std::string executable;
    std::string principalClass;
    std::string why;
  };
  const std::vector<Row> rows = {
      {"no executable named", ORVANE_TEST_EXTENSION_MODULE, "", "OrvaneTestSync",
       "names no CFBundleExecutable"},
      {"executable missing", "", "test-menu", "OrvaneTestSync", "test-menu"},
      {"not a module", "/proc/self/cmdline", "test-menu", "OrvaneTestSync", "test-menu"},
      {"no class registry", ORVANE_TEST_PLAIN_MODULE, "plain", "OrvaneTestSync",
       "does not export orvane_class_registry"},
      {"no principal class", ORVANE_TEST_EXTENSION_MODULE, "test-menu", "",
       "NSExtensionPrincipalClass"},
      {"unknown principal class", ORVANE_TEST_EXTENSION_MODULE, "test-menu", "Elsewhere",
       "\"Elsewhere\""},
  };
  for (const Row& row : rows) {
    if (row.module == "/proc/self/cmdline") {
      makeBundle("", row.executable, row.principalClass);
      writeFile(appex + "/Contents/MacOS/" + row.executable, "not a shared object");
    } else {
      makeBundle(row.module, row.executable, row.principalClass);
    }
    auto loaded = loadExtension(appexURL(), host.platform());
    ASSERT_TRUE(std::holds_alternative<std::string>(loaded)) << row.name;
    const std::string& why = std::get<std::string>(loaded);
    EXPECT_EQ(why.rfind("The extension at " + appex + " could not be loaded: ", 0), 0u) << why;
    EXPECT_NE(why.find(row.why), std::string::npos) << row.name << ": " << why;
  }

  std::filesystem::remove_all(appex);
  auto missing = loadExtension(appexURL(), host.platform());
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_NE(std::get<std::string>(missing).find("Info.plist cannot be read"), std::string::npos);

  auto remote = loadExtension(*URL::parse("https://example.com/Test.appex/"), host.platform());
  ASSERT_TRUE(std::holds_alternative<std::string>(remote));
  EXPECT_NE(std::get<std::string>(remote).find("not a local bundle"), std::string::npos);
}

}  // namespace
}  // namespace orvane::linux_platform
