/*
 * Exercises LinuxFileManager against a small tree built on the real disk: reading directory and
 * package flags, testing for existence, and listing mounted volumes. The fixture builds a new tree
 * for each of its tests, and the tables then name items inside that tree, including links that
 * lead somewhere and one that does not. The volume test reads the machine's own mount table
 * instead, so it compares answers with each other and with that table, not with fixed paths. The
 * last tests need no tree: they cover the bundle extensions and the shared default manager.
 */
#include "platform/linux/linux_file_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "linux_test_support.h"

namespace orvane::linux_platform {
namespace {

using linux_test::TemporaryFolder;
using linux_test::writeFile;

class LinuxFileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(tree / "folder");
    // create_directories makes the missing parents too, so this one call creates both Tools.app
    // and its Contents.
    fs::create_directories(tree / "Tools.app/Contents");
    fs::create_directories(tree / "Menu.APPEX");
    fs::create_directories(tree / "Thing.Bundle");
    fs::create_directories(tree / "notes.txt.d");
    writeFile(tree / "plain.txt", "text");
    writeFile(tree / "Lonely.app", "a file named like a bundle");
    fs::create_directory_symlink(tree / "folder", tree / "link-to-folder");
    fs::create_symlink(tree / "plain.txt", tree / "link-to-file");
    // "nowhere" is never created, so this link exists but following it fails.
    fs::create_symlink(tree / "nowhere", tree / "dangling");
  }

  URL fileURL(const std::string& path, bool isDirectory = false) {
    return *URL::fileURL(path, isDirectory);
  }

  TemporaryFolder tree;
  LinuxFileManager manager;
};

TEST_F(LinuxFileManagerTest, DirectoryAndPackageFlagsComeFromTheDisk) {
  struct Row {
    std::string name;
    std::optional<URLResourceFlags> expected;
  };
  const std::vector<Row> rows = {
      {"folder", URLResourceFlags{true, false}},
      {"plain.txt", URLResourceFlags{false, false}},
      {"Tools.app", URLResourceFlags{true, true}},
      {"Menu.APPEX", URLResourceFlags{true, true}},  // any letter case
      {"Thing.Bundle", URLResourceFlags{true, true}},
      {"notes.txt.d", URLResourceFlags{true, false}},     // not a bundle extension
      {"Lonely.app", URLResourceFlags{false, false}},     // a file is never a package
      {"link-to-folder", URLResourceFlags{true, false}},  // a final link is followed
      {"link-to-file", URLResourceFlags{false, false}},
      {"dangling", std::nullopt},  // the read fails
      {"missing", std::nullopt},
  };
  for (const Row& row : rows) {
    // The URL is built with isDirectory false even for folders, so a true directory flag has to
    // come from the disk and not from the form of the URL.
    EXPECT_EQ(manager.directoryAndPackageFlags(fileURL(tree / row.name)), row.expected) << row.name;
  }
  // The directory form of the URL reads the same item.
  EXPECT_EQ(manager.directoryAndPackageFlags(fileURL(tree / "Tools.app", true)),
            (URLResourceFlags{true, true}));
}

TEST_F(LinuxFileManagerTest, FlagsOfAURLThatIsNotALocalFileCannotBeRead) {
  EXPECT_EQ(manager.directoryAndPackageFlags(*URL::parse("https://example.com/folder/")),
            std::nullopt);
  // %00 decodes to a NUL byte, which no POSIX path can contain, so the URL names no file although
  // its scheme is file.
  EXPECT_EQ(manager.directoryAndPackageFlags(*URL::parse("file:///a%00b")), std::nullopt);
}

TEST_F(LinuxFileManagerTest, FileExistsFollowsAFinalSymbolicLink) {
  struct Row {
    std::string name;
    bool exists;
    bool isDirectory;
  };
  const std::vector<Row> rows = {
      {"folder", true, true},        {"plain.txt", true, false}, {"link-to-folder", true, true},
      {"link-to-file", true, false}, {"dangling", false, false}, {"missing", false, false},
  };
  for (const Row& row : rows) {
    // Declared inside the loop so that a true from the row before cannot carry over; for
    // "dangling" and "missing" it must still be false after the call.
    bool isDirectory = false;
    EXPECT_EQ(manager.fileExists(tree / row.name, isDirectory), row.exists) << row.name;
    EXPECT_EQ(isDirectory, row.isDirectory) << row.name;
  }
}

TEST_F(LinuxFileManagerTest, MountedVolumesAreDirectoryURLsOfMountPoints) {
  const auto all = manager.mountedVolumeURLs(std::nullopt, 0);
  const auto shown = manager.mountedVolumeURLs(std::nullopt, volumeEnumerationSkipHiddenVolumes);
  ASSERT_TRUE(all.has_value());
  ASSERT_TRUE(shown.has_value());
  // The root is listed whenever the mount table has it (a chroot's table may not).
  const bool tableHasRoot = [] {
    std::ifstream mounts("/proc/self/mounts");
    std::string device, mountPoint, rest;
    // Fields are separated by blanks, and the kernel writes a space inside a mount point as an
    // escape, so two extractions get the device and the whole mount point. getline then drops the
    // rest of the line, so that the next round starts at a new entry.
    while (mounts >> device >> mountPoint && std::getline(mounts, rest)) {
      if (mountPoint == "/") return true;
    }
    return false;
  }();
  EXPECT_EQ(std::find(all->begin(), all->end(), fileURL("/", true)) != all->end(), tableHasRoot);
  // The set of URL strings lets the loop below check that hiding volumes only removes entries and
  // never adds one.
  const std::set<std::string> allPaths = [&] {
    std::set<std::string> paths;
    for (const URL& url : *all) paths.insert(url.absoluteString());
    return paths;
  }();
  for (const URL& url : *shown) {
    EXPECT_TRUE(url.hasDirectoryPath()) << url.absoluteString();
    EXPECT_TRUE(allPaths.contains(url.absoluteString())) << url.absoluteString();
    // "/" is a system mount, which a file manager does not list as a volume.
    EXPECT_NE(url.path(), "/");
  }
}

TEST(BundleExtensionTest, MatchesInAnyLetterCase) {
  for (std::string_view extension : {"app", "APP", "appex", "Bundle", "framework", "plugin", "kext",
                                     "xpc", "qlgenerator", "mdimporter", "prefPane"}) {
    EXPECT_TRUE(isBundleExtension(extension)) << extension;
  }
  // "ap" and "apps" guard against matching by prefix, and "app " against trimming blanks.
  for (std::string_view extension : {"", "txt", "ap", "apps", "app "}) {
    EXPECT_FALSE(isBundleExtension(extension)) << extension;
  }
}

TEST(DefaultFileManagerTest, IsTheLinuxFileManager) {
  EXPECT_NE(dynamic_cast<LinuxFileManager*>(&FileManager::defaultManager()), nullptr);
  // Both calls must return the same object, not two equal ones.
  EXPECT_EQ(&FileManager::defaultManager(), &FileManager::defaultManager());
}

}  // namespace
}  // namespace orvane::linux_platform
