/*
 * Checks three text operations against tables of byte strings: equality with its matching key,
 * lowercasing, and reading a boolean. Equality and keys follow canonical Unicode equivalence, so
 * spellings such as the two forms of "café" at the top are one text. Lowercasing works on ASCII
 * letters alone, and boolean reading looks only at the start of the text.
 */
#include "platform/foundation/text.h"

#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::string_literals;

const std::string composedE = "caf\xC3\xA9";     // U+00E9
const std::string decomposedE = "cafe\xCC\x81";  // e + U+0301

TEST(TextTest, EqualUpToCanonicalEquivalenceOnly) {
  struct Row {
    std::string a, b;
    bool equal;
    const char* why;
  };
  const Row rows[] = {
      {"", "", true, "empty texts"},
      {"com.example.App", "com.example.App", true, "same bytes"},
      {"com.example.App", "com.example.app", false, "letter case counts"},
      {"a", "a ", false, "no trimming"},
      {composedE, decomposedE, true, "composed and decomposed e acute"},
      {"\xC3\x85", "\xE2\x84\xAB", true, "A ring and the angstrom sign"},
      {"q\xCC\x87\xCC\xA3", "q\xCC\xA3\xCC\x87", true, "combining marks in either order"},
      {"\xEF\xAC\x81", "fi", false, "a compatibility ligature is not canonical"},
      {"\xC3\xA9", "\xC3\x89", false, "case of a non-ASCII letter counts"},
      {"a\0b"s, "a\0b"s, true, "NUL inside"},
      {"a\0b"s, "a"s, false, "NUL is a character"},
      {"\xFF", "\xFF", true, "invalid UTF-8 against itself"},
      {"\xFF" + composedE, "\xFF" + decomposedE, false, "invalid UTF-8 is compared bytewise"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(text::equal(row.a, row.b), row.equal);
    EXPECT_EQ(text::equal(row.b, row.a), row.equal);
    // Keys must match exactly when equal() holds, or a lookup by key would disagree with a direct
    // comparison.
    EXPECT_EQ(text::canonicalKey(row.a) == text::canonicalKey(row.b), row.equal);
  }
}

TEST(TextTest, CanonicalKeyIsTheComposedForm) {
  EXPECT_EQ(text::canonicalKey(decomposedE), composedE);
  EXPECT_EQ(text::canonicalKey(composedE), composedE);
  EXPECT_EQ(text::canonicalKey(decomposedE + "\0"s + decomposedE), composedE + "\0"s + composedE);
  EXPECT_EQ(text::canonicalKey("\xFF\xFE"), "\xFF\xFE");
}

TEST(TextTest, AsciiLowercaseLeavesOtherBytes) {
  EXPECT_EQ(text::asciiLowercase("Orvane-FINDER"), "orvane-finder");
  EXPECT_EQ(text::asciiLowercase("\xC3\x89Z"), "\xC3\x89z");
  // These characters border the letter ranges. A bound off by one would add 0x20 to "@" (0x40) and
  // give "`" (0x60), or turn "[" into "{".
  EXPECT_EQ(text::asciiLowercase("@[`{"), "@[`{");
}

TEST(TextTest, BoolValueFollowsFoundation) {
  struct Row {
    std::string text;
    bool value;
  };
  // The rows fit one reading: skip blanks, then at most one sign, then zeros, and let the next
  // character decide. "0001" reaches "1" and is true; "+-1" stops at the second sign and "0x1" at
  // "x", so both are false.
  const Row rows[] = {
      {"YES", true},
      {"yes", true},
      {"true", true},
      {"T", true},
      {"1", true},
      {"9", true},
      {"0001", true},
      {"-1", true},
      {"+7", true},
      {"  \tyes", true},
      {"\xC2\xA0true", true},  // no-break space is white space
      {"Yolo", true},
      {"NO", false},
      {"no", false},
      {"false", false},
      {"0", false},
      {"000", false},
      {"", false},
      {"  ", false},
      {"+-1", false},
      {"+ 1", false},
      {"\n1", false},
      {"x1", false},
      {"\xFF", false},
      {"0x1", false},
      {"\0yes"s, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(text::boolValue(row.text), row.value) << ::testing::PrintToString(row.text);
  }
}

}  // namespace
}  // namespace orvane
