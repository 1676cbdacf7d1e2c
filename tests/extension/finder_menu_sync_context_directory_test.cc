// The folder a menu refers to, worked out from the target and the selection over a
// small real tree, and, where a flag must come back absent, over the in-memory file
// manager.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "extension/finder_menu_sync.h"
#include "platform/testing/disk_file_manager.h"
#include "platform/testing/test_platform.h"
#include "tests/extension/finder_menu_sync_test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// root/
//   folder/  folder2/  Tool.app/  Other.APP/  Kit.bundle/  file.txt
class ContextDirectoryTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite; the rows only read the tree, so they can share it.
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "orvane-context-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = new std::string(pattern);
    for (const char* dir : {"folder", "folder2", "Tool.app", "Other.APP", "Kit.bundle"}) {
      fs::create_directory(fs::path(*root) / dir);
    }
    std::ofstream(fs::path(*root) / "file.txt") << "text";
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root);
    delete root;
    root = nullptr;
  }

  // "name" is a URL without a trailing separator, "name/" one with it; "" is the root.
  static URL at(const std::string& name) {
    // The flag follows the spelling of the name, not what is on disk, so a real folder can be
    // given as a URL without a separator. For example, "folder/" becomes the path root/folder with
    // the flag true, and "folder" the same path with the flag false.
    const bool isDirectory = name.empty() || name.back() == '/';
    std::string path = *root + "/" + name;
    // The separator is taken off the path because the flag already carries it; the size check
    // would leave a lone "/" whole.
    if (isDirectory && path.size() > 1 && path.back() == '/') path.pop_back();
    return URL::fileURL(path, isDirectory).value();
  }

  static std::string* root;
};

std::string* ContextDirectoryTest::root = nullptr;

// One case of the table. An absent target means that there is none, while an empty string means
// the root folder itself, so the two must not be confused.
struct TreeRow {
  const char* name;
  std::optional<std::string> target;
  std::vector<std::string> selection;
  std::optional<std::string> expected;  // as for at(); none for no directory
  std::vector<std::string> reads;       // the URLs whose flags are read, in order
};

// Checks the answer and also which URLs had their flags read. A URL ending in a separator is taken
// as a folder without a read, so an extra read fails a row even when the folder found is right.
TEST_F(ContextDirectoryTest, ResolvesOverARealTree) {
  // Take the row with target "folder2" and selection "Kit.bundle": the selected item is read first
  // and passed over as a package, then the target is read and accepted, which gives two reads in
  // that order. With "Kit.bundle" as target and "folder/file.txt" selected, both are read and
  // passed over, and the folder holding the file is the answer.
  const std::vector<TreeRow> rows = {
      // Step 1: one selected folder.
      {"one folder with a separator, no read", std::nullopt, {"folder/"}, "folder/", {}},
      {"one folder without a separator, read once", std::nullopt, {"folder"}, "folder", {"folder"}},
      {"one selected folder wins over the target", "folder2/", {"folder"}, "folder", {"folder"}},
      {"one app bundle is never picked, the target is",
       "folder2",
       {"Tool.app"},
       "folder2",
       {"folder2"}},
      {"an app bundle in capitals, no target: its folder", std::nullopt, {"Other.APP/"}, "", {}},
      {"an app bundle with a separator and a target", "folder2/", {"Tool.app/"}, "folder2/", {}},
      {"a non-app package with a separator is the answer",
       "folder2",
       {"Kit.bundle/"},
       "Kit.bundle/",
       {}},
      {"a non-app package without a separator is passed over",
       "folder2",
       {"Kit.bundle"},
       "folder2",
       {"Kit.bundle", "folder2"}},
      {"one plain file with a folder as target",
       "folder",
       {"file.txt"},
       "folder",
       {"file.txt", "folder"}},
      {"a selected item that no longer exists, no target",
       std::nullopt,
       {"missing"},
       "",
       {"missing"}},
      // Step 2: the target.
      {"two selected folders: the target", "", {"folder/", "folder2/"}, "", {}},
      {"the target read as a folder", "folder", {}, "folder", {"folder"}},
      {"a target that no longer exists is kept", "missing", {}, "missing", {"missing"}},
      {"a target with a separator is not read", "missing/", {}, "missing/", {}},
      {"the app test is not made on the target: a package target is passed over",
       "Tool.app",
       {},
       "",
       {"Tool.app"}},
      // Steps 3 and 4: the folders holding the first selected item, then the target.
      {"a plain-file target with two selected: the first one's folder",
       "file.txt",
       {"folder2/", "folder/"},
       "",
       {"file.txt"}},
      {"a plain-file target with nothing selected: its folder", "file.txt", {}, "", {"file.txt"}},
      {"a package target with a file selected: the file's folder",
       "Kit.bundle",
       {"folder/file.txt"},
       "folder/",
       {"folder/file.txt", "Kit.bundle"}},
      // Step 5.
      {"no target and nothing selected", std::nullopt, {}, std::nullopt, {}},
  };
  for (const TreeRow& row : rows) {
    SCOPED_TRACE(row.name);
    // New for each row because the reads add up. It is declared before the platform that points to
    // it, so it is destroyed after it.
    testing::DiskFileManager disk;
    testing::TestPlatform test(&disk);
    FinderMenuSync sync(test.platform);
    FinderMenuSyncTestPeer peer(sync);
    std::optional<URL> target;
    // Left empty when the row names no target; at("") would give the root instead.
    if (row.target) target = at(*row.target);
    std::vector<URL> selection;
    for (const std::string& name : row.selection) selection.push_back(at(name));

    const std::optional<URL> result = peer.contextDirectory(target, selection);

    // Stops before an absent value is followed. When both are absent the reads below are still
    // compared.
    ASSERT_EQ(result.has_value(), row.expected.has_value());
    if (result) {
      // Comparing the text makes the trailing separator count: "folder" and "folder/" are
      // different answers.
      EXPECT_EQ(result->absoluteString(), at(*row.expected).absoluteString());
    }
    std::vector<std::string> reads;
    for (const URL& read : disk.flagReads()) reads.push_back(read.absoluteString());
    std::vector<std::string> expectedReads;
    for (const std::string& name : row.reads) expectedReads.push_back(at(name).absoluteString());
    EXPECT_EQ(reads, expectedReads);
  }
}

// Flags that come back absent: the selected item needs a directory flag of true, the
// target only needs one that is not false; an absent package flag passes nothing over.
TEST(ContextDirectoryFlagsTest, AbsentFlagsAreJudgedByStep) {
  // Neither URL ends in a separator, so their flags have to be read rather than taken from the
  // spelling.
  const URL item = testing::url("file:///v/item");
  const URL target = testing::url("file:///v/target");
  struct Row {
    const char* name;
    // The directory flag comes first, then the package flag; each may be true, false or absent.
    URLResourceFlags itemFlags;
    std::optional<URLResourceFlags> targetFlags;  // none: the read fails
    const char* expected;
  };
  const std::vector<Row> rows = {
      {"item directory flag absent: passed over",
       {std::nullopt, false},
       URLResourceFlags{true, false},
       "file:///v/target"},
      {"item directory, package flag absent: the answer",
       {true, std::nullopt},
       std::nullopt,
       "file:///v/item"},
      {"item a package: passed over",
       {true, true},
       URLResourceFlags{true, false},
       "file:///v/target"},
      {"target flags both absent: kept", {false, false}, URLResourceFlags{}, "file:///v/target"},
      {"target package flag absent: kept",
       {false, false},
       URLResourceFlags{true, std::nullopt},
       "file:///v/target"},
      {"target unreadable: kept", {false, false}, std::nullopt, "file:///v/target"},
      {"target not a directory: the item's folder",
       {false, false},
       URLResourceFlags{false, false},
       "file:///v/"},
      {"target a package: the item's folder",
       {std::nullopt, std::nullopt},
       URLResourceFlags{true, true},
       "file:///v/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TestPlatform test;
    // The flags are set before the folder is worked out, as that is when they are read.
    test.fakeFileManager.setFlags(item, row.itemFlags);
    test.fakeFileManager.setFlags(target, row.targetFlags);
    FinderMenuSync sync(test.platform);
    const std::optional<URL> result = FinderMenuSyncTestPeer(sync).contextDirectory(target, {item});
    // Every row expects a folder, so an absent result is a failure before the value is read.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->absoluteString(), row.expected);
  }
}

}  // namespace
}  // namespace orvane
