// What Go to Folder… makes of a typed path, and the windows' texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app/folder_lookup.h"
#include "app/window_texts.h"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test builds a small home folder and passes it to the functions under test, so the real HOME
// plays no part. The entries starting with "Do" or "do" are mixed on purpose: real folders, a
// file, three kinds of link and a lower-case name, so completion has to choose by type and letter
// case as well as by prefix.
class FolderLookupTest : public ::testing::Test {
 protected:
  FolderLookupTest() {
    // mkdtemp writes the chosen name over the six X characters in place, so it needs this string's
    // own writable buffer.
    std::string pattern = (fs::temp_directory_path() / "orvane-folders-XXXXXX").string();
    home_ = ::mkdtemp(pattern.data());
    for (const char* folder : {"Documents", "Downloads", "Desktop", ".config", "docs",
                               "Documents/Work", "Documents/Write ups"})
      fs::create_directories(fs::path(home_) / folder);
    std::ofstream(fs::path(home_) / "Dossier.txt") << "a file";
    fs::create_directory_symlink(fs::path(home_) / "Documents", fs::path(home_) / "DocLink");
    fs::create_symlink(fs::path(home_) / "Dossier.txt", fs::path(home_) / "DoFileLink");
    // The target "nowhere" is never created, so this link exists while the path it leads to does
    // not; the lookup has to answer missing, not notAFolder.
    fs::create_symlink(fs::path(home_) / "nowhere", fs::path(home_) / "DoBroken");
  }
  // remove_all deletes symbolic links without following them, so DocLink goes as a link and
  // Documents is removed just once.
  ~FolderLookupTest() override { fs::remove_all(home_); }

  std::string home_;
};

TEST_F(FolderLookupTest, TheTypedPathIsExpandedAndChecked) {
  // Both functions get the same typed text. The last two rows show that they differ on blanks:
  // expandedPath keeps the two spaces after the home folder, while checkFolder calls the text
  // empty.
  struct Row {
    std::string typed;
    std::string expanded;  // relative to home_ when it starts with "~"
    FolderCheck check;
  };
  const std::vector<Row> rows = {
      {"~", "~", FolderCheck::folder},
      {"~/", "~/", FolderCheck::folder},
      {"~/Documents", "~/Documents", FolderCheck::folder},
      {"~/Documents/Write ups", "~/Documents/Write ups", FolderCheck::folder},
      {"Documents", "~/Documents", FolderCheck::folder},  // relative: from home
      {"~/DocLink", "~/DocLink", FolderCheck::folder},    // a link to a folder
      {"~/Dossier.txt", "~/Dossier.txt", FolderCheck::notAFolder},
      {"~/DoFileLink", "~/DoFileLink", FolderCheck::notAFolder},
      {"~/DoBroken", "~/DoBroken", FolderCheck::missing},
      {"~/Nothing", "~/Nothing", FolderCheck::missing},
      {"/", "/", FolderCheck::folder},
      {"~root", "~/~root", FolderCheck::missing},  // only "~" and "~/" stand for home
      {"", "~/", FolderCheck::empty},
      {"  ", "~/  ", FolderCheck::empty},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("typed \"" + row.typed + "\"");
    // The leading "~" gives way to home_: "~" becomes home_ itself, "~/~root" becomes home_ plus
    // "/~root", and "/" is compared as it stands.
    const std::string expected =
        row.expanded.starts_with('~') ? home_ + row.expanded.substr(1) : row.expanded;
    EXPECT_EQ(expandedPath(row.typed, home_), expected);
    EXPECT_EQ(checkFolder(row.typed, home_), row.check);
  }
}

// The lists are compared whole, so order counts as well as content. A completion keeps the typed
// form of its beginning ("~/" or relative) and ends in "/", ready for typing the next part. A bare
// "~" offers nothing, while "~/" lists the home folder.
TEST_F(FolderLookupTest, CompletionsAreTheFoldersThatContinueWhatIsTyped) {
  struct Row {
    std::string typed;
    std::vector<std::string> completions;
  };
  const std::vector<Row> rows = {
      // Files, links to files and broken links are no folders; links to folders are.
      {"~/Do", {"~/DocLink/", "~/Documents/", "~/Downloads/"}},
      {"~/Doc", {"~/DocLink/", "~/Documents/"}},
      {"~/do", {"~/docs/"}},                             // in the letter case typed
      {"Do", {"DocLink/", "Documents/", "Downloads/"}},  // relative, as typed
      {"~/Documents/W", {"~/Documents/Work/", "~/Documents/Write ups/"}},
      {"~/Documents/Wo", {"~/Documents/Work/"}},
      {"~/.c", {"~/.config/"}},  // hidden folders once a "." is typed
      {"~/Nothing/", {}},
      {"~/Dossier.txt/", {}},
      {"~", {}},
      {"", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("typed \"" + row.typed + "\"");
    EXPECT_EQ(folderCompletions(row.typed, home_), row.completions);
  }
  // Everything in a folder but its hidden folders, sorted.
  EXPECT_THAT(folderCompletions("~/", home_),
              ElementsAre("~/Desktop/", "~/DocLink/", "~/Documents/", "~/Downloads/", "~/docs/"));
}

// All 300 subfolders, f0 to f299, match "f", so the limits alone keep the answers short. The third
// argument caps the completions at exactly 10 here; with room for 1000, the fourth still holds the
// result to 50 at most.
TEST_F(FolderLookupTest, AHugeFolderIsReadOnlyInPart) {
  const fs::path many = fs::path(home_) / "many";
  for (int i = 0; i < 300; ++i) fs::create_directories(many / ("f" + std::to_string(i)));
  EXPECT_EQ(folderCompletions("~/many/f", home_, 10).size(), 10u);
  EXPECT_LE(folderCompletions("~/many/f", home_, 1000, 50).size(), 50u);
  EXPECT_THAT(folderCompletions("~/many/x", home_), IsEmpty());
}

TEST(WindowTextsTest, EveryTextHasBothLanguagesWithTheSamePlaceholders) {
  for (const auto id : allWindowTexts()) {
    SCOPED_TRACE(static_cast<int>(id));
    const auto english = windowText(id, false);
    const auto chinese = windowText(id, true);
    EXPECT_FALSE(english.empty());
    EXPECT_FALSE(chinese.empty());
    // The search resumes two characters on, past the pair just found, so "{} of {}" counts as 2. A
    // translation with another count would lose a value or show a bare "{}".
    auto placeholders = [](std::string_view text) {
      std::size_t count = 0;
      for (auto at = text.find("{}"); at != std::string_view::npos; at = text.find("{}", at + 2))
        ++count;
      return count;
    };
    EXPECT_EQ(placeholders(english), placeholders(chinese));
  }
  EXPECT_EQ(windowText(WindowText::goToFolderTitle, false), "Go to Folder…");
}

// The letters "zh" must open the code, in any letter case, and a suffix such as "-Hans" or "_TW"
// may follow. A leading space, a lone "z" or the word "chinese" does not count.
TEST(WindowTextsTest, TheLanguageCodeChoosesTheTextsAsItChoosesTheMenuTitles) {
  for (const auto* code : {"zh", "ZH", "zh-Hans", "zh_TW", "Zh"})
    EXPECT_TRUE(chineseTexts(code)) << code;
  for (const auto* code : {"en", "", "z", "fr", " zh", "chinese"})
    EXPECT_FALSE(chineseTexts(code)) << code;
  EXPECT_EQ(fillText("{} of {}", {"3", "16"}), "3 of 16");
  // A value that itself contains "{}" is put in as plain text and not filled again, so a folder
  // with such a name is shown correctly.
  EXPECT_EQ(fillText("“{}” is not a folder.", {"{}"}), "“{}” is not a folder.");
  // With fewer values than placeholders, the remaining ones stay in the text.
  EXPECT_EQ(fillText("{} and {}", {"one"}), "one and {}");
}

}  // namespace
}  // namespace orvane::app
