#include "shared/requests/finder_hidden_files_preference.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/fake_preferences.h"

namespace orvane {
namespace {

using FinderHiddenFilesPreference::preferenceDomain;
using FinderHiddenFilesPreference::setVisible;
using FinderHiddenFilesPreference::visibility;

constexpr std::string_view key = "AppleShowAllFiles";

class FinderHiddenFilesPreferenceTest : public ::testing::Test {
 protected:
  std::optional<bool> visibilityOf(plist::Value stored) {
    preferences_.setValue(key, std::move(stored), preferenceDomain);
    return visibility(preferenceDomain, preferences_);
  }

  testing::FakePreferences preferences_;
};

TEST_F(FinderHiddenFilesPreferenceTest, AbsentKeyIsNoneNotFalse) {
  EXPECT_EQ(preferenceDomain, "com.apple.finder");
  EXPECT_EQ(visibility(preferenceDomain, preferences_), std::nullopt);
  EXPECT_EQ(preferences_.synchronizeCount(), 1);  // reading synchronises first
}

TEST_F(FinderHiddenFilesPreferenceTest, NumbersReadAsNonZero) {
  const std::vector<std::pair<plist::Value, bool>> rows = {
      {plist::Value(true), true},
      {plist::Value(false), false},
      {plist::Value(0), false},
      {plist::Value(1), true},
      {plist::Value(-1), true},
      {plist::Value(std::int64_t{1} << 40), true},  // non-zero beyond 32 bits
      {plist::Value(0.0), false},
      {plist::Value(-0.0), false},
      {plist::Value(0.25), true},
      {plist::Value(2.0), true},
  };
  for (std::size_t row = 0; row < rows.size(); ++row) {
    EXPECT_EQ(visibilityOf(rows[row].first), std::optional(rows[row].second)) << "row " << row;
  }
}

TEST_F(FinderHiddenFilesPreferenceTest, TextsReadByTheTextToBooleanRule) {
  const std::vector<std::pair<std::string, bool>> rows = {
      {"YES", true},   {"yes", true},  {"Y", true},      {"true", true}, {"TRUE", true},
      {"t", true},     {"1", true},    {"9", true},      {"42", true},   {"  YES", true},
      {"\tYES", true}, {"+1", true},   {"-1", true},     {"0001", true}, {"-0009", true},
      {"NO", false},   {"no", false},  {"false", false}, {"0", false},   {"", false},
      {"   ", false},  {"000", false}, {"+", false},     {"x", false},   {"on", false},
      {"0x1", false},  {"-", false},   {"+-1", false},   {"a1", false},
  };
  for (const auto& [text, expected] : rows) {
    EXPECT_EQ(visibilityOf(plist::Value(text)), std::optional(expected)) << '"' << text << '"';
  }
}

TEST_F(FinderHiddenFilesPreferenceTest, OtherKindsReadAsNone) {
  const std::vector<std::pair<const char*, plist::Value>> rows = {
      {"date", plist::Value(plist::Date{0})},
      {"data", plist::Value(plist::Data{1})},
      {"empty data", plist::Value(plist::Data{})},
      {"array", plist::Value(plist::Array{plist::Value(true)})},
      {"dictionary", plist::Value(plist::Dictionary{{"AppleShowAllFiles", plist::Value(true)}})},
  };
  for (const auto& [kind, value] : rows) {
    EXPECT_EQ(visibilityOf(value), std::nullopt) << kind;
  }
}

TEST_F(FinderHiddenFilesPreferenceTest, WritesABooleanWhateverWasStored) {
  preferences_.setValue(key, plist::Value("NO"), preferenceDomain);
  ASSERT_TRUE(setVisible(true, preferenceDomain, preferences_));
  EXPECT_EQ(preferences_.copyValue(key, preferenceDomain), std::optional(plist::Value(true)));
  EXPECT_EQ(visibility(preferenceDomain, preferences_), std::optional(true));

  preferences_.setValue(key, plist::Value("YES"), preferenceDomain);
  ASSERT_TRUE(setVisible(false, preferenceDomain, preferences_));
  EXPECT_EQ(preferences_.copyValue(key, preferenceDomain), std::optional(plist::Value(false)));
  EXPECT_EQ(visibility(preferenceDomain, preferences_), std::optional(false));
}

TEST_F(FinderHiddenFilesPreferenceTest, SetVisibleReportsTheSynchronisation) {
  preferences_.setFailSynchronize(true);
  EXPECT_FALSE(setVisible(true, preferenceDomain, preferences_));
  preferences_.setFailSynchronize(false);
  EXPECT_TRUE(setVisible(true, preferenceDomain, preferences_));

  preferences_.setReadOnly("com.example.locked");
  EXPECT_FALSE(setVisible(true, "com.example.locked", preferences_));
  EXPECT_EQ(visibility("com.example.locked", preferences_), std::nullopt);
}

TEST_F(FinderHiddenFilesPreferenceTest, AnotherDomainIsIndependent) {
  constexpr std::string_view other = "com.example.files";
  ASSERT_TRUE(setVisible(true, other, preferences_));
  EXPECT_EQ(visibility(other, preferences_), std::optional(true));
  EXPECT_EQ(visibility(preferenceDomain, preferences_), std::nullopt);

  ASSERT_TRUE(setVisible(false, preferenceDomain, preferences_));
  EXPECT_EQ(visibility(other, preferences_), std::optional(true));
  EXPECT_EQ(preferences_.copyValue(key, preferenceDomain), std::optional(plist::Value(false)));
}

}  // namespace
}  // namespace orvane
