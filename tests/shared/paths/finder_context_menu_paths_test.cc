#include "shared/paths/finder_context_menu_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::string_literals;
namespace Paths = FinderContextMenuPaths;

URL mustParse(std::string_view text) {
  std::optional<URL> url = URL::parse(text);
  EXPECT_TRUE(url) << text;
  return url ? *url : *URL::parse("x:");
}

TEST(FinderContextMenuPathsTest, IsLocalFile) {
  struct Row {
    const char* text;
    bool local;
    const char* why;
  };
  const Row rows[] = {
      {"file:///Users/a/b", true, "absolute path, no host"},
      {"file:///", true, "the root"},
      {"file://localhost/Users/a", true, "host localhost"},
      {"file:///a%20b/caf%C3%A9", true, "encoded characters decode to an absolute path"},
      {"FILE:///a", true, "the file scheme in capitals is still the file scheme"},
      {"file:/a", true, "no authority at all"},
      {"file://%6Cocalhost/a", true, "the decoded host is localhost"},
      {"file://machine/a", false, "another host"},
      {"file://LOCALHOST/a", false, "localhost compared case-sensitively"},
      {"file://localhost./a", false, "not exactly localhost"},
      {"file:///a?", false, "empty query is present"},
      {"file:///a?x=1", false, "query"},
      {"file:///a#", false, "empty fragment is present"},
      {"file:///a#f", false, "fragment"},
      {"file://@/a", false, "empty user is present"},
      {"file://u@/a", false, "user"},
      {"file://u:p@/a", false, "password"},
      {"file://:@/a", false, "empty password is present"},
      {"file://:1/a", false, "port"},
      {"file://localhost:/a", false, "empty port is present"},
      {"file:a/b", false, "relative path"},
      {"file:", false, "empty path"},
      {"file:///a%00b", false, "encoded NUL in the path"},
      {"file:///a/%00", false, "encoded NUL at the end"},
      {"http:///a", false, "another scheme"},
      {"files:///a", false, "a longer scheme"},
      {"/a/b", false, "no scheme"},
      {"orvane-finder://action/go", false, "the request scheme"},
  };
  for (const Row& row : rows) {
    const URL url = mustParse(row.text);
    EXPECT_EQ(Paths::isLocalFile(url), row.local) << row.text << ": " << row.why;
  }
}

TEST(FinderContextMenuPathsTest, ClipboardText) {
  const URL a = *URL::fileURL("/a", false);
  const URL folder = mustParse("file:///Users/me/Folder/");
  const URL remote = mustParse("smb://server/share");
  const URL queried = mustParse("file:///q?x");
  const URL lineFeed = *URL::fileURL("/line\nfeed", false);

  struct Row {
    std::vector<URL> urls;
    std::optional<std::string> text;
    const char* why;
  };
  const Row rows[] = {
      {{}, std::nullopt, "empty list"},
      {{remote, queried}, std::nullopt, "no local URL"},
      {{a, remote, folder}, "/a\n/Users/me/Folder", "middle one dropped, trailing slash dropped"},
      {{mustParse("file:///")}, "/", "the root keeps its slash"},
      {{a, a}, "/a\n/a", "duplicates stay"},
      {{folder, a}, "/Users/me/Folder\n/a", "input order"},
      {{lineFeed, a}, "/line\nfeed\n/a", "a line feed in a path is copied unchanged"},
      {{mustParse("file:///a%20b")}, "/a b", "decoded"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Paths::clipboardText(row.urls), row.text) << row.why;
  }
}

// Answers "fileExistsAtPath:isDirectory:" with stat(), which follows a final symbolic
// link as Foundation's test does, and counts the questions.
class StatFileManager : public FileManager {
 public:
  std::optional<std::vector<URL>> mountedVolumeURLs(const std::optional<std::vector<std::string>>&,
                                                    unsigned) override {
    return std::nullopt;
  }
  std::optional<URLResourceFlags> directoryAndPackageFlags(const URL&) override {
    return std::nullopt;
  }
  bool fileExists(const std::string& path, bool& isDirectory) override {
    ++queries;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    isDirectory = S_ISDIR(status.st_mode);
    return true;
  }
  int queries = 0;
};

class ExistingDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-paths-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::filesystem::create_directory(root_ / "folder");
    std::ofstream(root_ / "file") << "x";
    std::filesystem::create_directory_symlink(root_ / "folder", root_ / "link");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  URL url(const std::string& relative, bool isDirectory = false) {
    return *URL::fileURL((root_ / relative).string(), isDirectory);
  }

  std::filesystem::path root_;
  StatFileManager fileManager_;
};

TEST_F(ExistingDirectoryTest, GivesTheStandardizedURLOfAFolder) {
  EXPECT_EQ(Paths::existingDirectory(url("folder"), fileManager_), url("folder"));
  EXPECT_EQ(Paths::existingDirectory(url("folder", true), fileManager_), url("folder", true));
  EXPECT_EQ(Paths::existingDirectory(url("folder/./../folder//"), fileManager_),
            url("folder", true));
  EXPECT_EQ(fileManager_.queries, 3);
}

TEST_F(ExistingDirectoryTest, FollowsASymbolicLinkToAFolder) {
  EXPECT_EQ(Paths::existingDirectory(url("link"), fileManager_), url("link"));
}

TEST_F(ExistingDirectoryTest, RefusesFilesAndMissingPaths) {
  EXPECT_EQ(Paths::existingDirectory(url("file"), fileManager_), std::nullopt);
  EXPECT_EQ(Paths::existingDirectory(url("missing", true), fileManager_), std::nullopt);
  EXPECT_EQ(fileManager_.queries, 2);
}

TEST_F(ExistingDirectoryTest, DoesNotAskAboutANonLocalURL) {
  const std::string folder = url("folder").absoluteString();
  for (const std::string& text :
       {"file://host" + folder.substr(7), folder + "?q", "ftp" + folder.substr(4)}) {
    EXPECT_EQ(Paths::existingDirectory(mustParse(text), fileManager_), std::nullopt) << text;
  }
  EXPECT_EQ(fileManager_.queries, 0);
}

}  // namespace
}  // namespace orvane
