/*
 * Checks how a settings value turns whatever list of favourites it is given into one it accepts:
 * unusable entries are dropped, the first usable entry with an identifier wins, and at most 16
 * stay. A table of inputs, each with the positions expected to survive, drives the constructor;
 * the later tests expect assigning, appending, inserting, removing, replacing and moving to leave
 * a list that keeps the same rules. Most lists are numbered fixtures, so a range such as 1 to 16
 * states both content and order.
 */
#include "shared/configuration/finder_context_menu_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/foundation/url.h"
#include "tests/shared/configuration/favorite_fixtures.h"

namespace orvane {
namespace {

using testing::app;
using testing::Apps;
using testing::valid;
using testing::validRange;

// Reduces a list to its identifiers, so that tests about position compare short texts instead of
// whole entries.
std::vector<std::string> ids(const Apps& apps) {
  std::vector<std::string> result;
  for (const auto& a : apps) result.push_back(a.id());
  return result;
}

// The list is its own normalised form.
void expectNormalized(const FinderContextMenuSettings& settings) {
  // Passing the kept list through the constructor again must change nothing; a rule that dropped
  // or reordered its own output would show up here.
  EXPECT_EQ(FinderContextMenuSettings(true, settings.favoriteApps()).favoriteApps(),
            settings.favoriteApps());
}

// Survivors are given as positions, so the expected entries are copies of the input ones and an
// entry altered on the way in fails the comparison.
struct NormalizationCase {
  const char* description;
  Apps input;
  // Each position must be below the size of input, because the test indexes input with it
  // directly.
  std::vector<std::size_t> kept;  // positions in input, in order
};

std::vector<NormalizationCase> normalizationCases() {
  std::vector<NormalizationCase> cases = {
      {"empty list", {}, {}},
      {"blank identifier stays", {app(" ", "A", "file:///A.app")}, {0}},
      {"empty identifier dropped", {app("", "A", "file:///A.app")}, {}},
      {"blank name stays", {app("a", "  ", "file:///A.app")}, {0}},
      {"empty name dropped", {app("a", "", "file:///A.app")}, {}},
      {"localhost host stays", {app("a", "A", "file://localhost/Applications/A.app")}, {0}},
      {"trailing separator stays", {app("a", "A", "file:///Applications/A.app/")}, {0}},
      {"other host dropped", {app("a", "A", "file://server/Applications/A.app")}, {}},
      {"port dropped", {app("a", "A", "file://localhost:8080/Applications/A.app")}, {}},
      {"user dropped", {app("a", "A", "file://me@localhost/Applications/A.app")}, {}},
      {"query dropped", {app("a", "A", "file:///Applications/A.app?x=1")}, {}},
      {"empty query dropped", {app("a", "A", "file:///Applications/A.app?")}, {}},
      {"fragment dropped", {app("a", "A", "file:///Applications/A.app#top")}, {}},
      {"https scheme dropped", {app("a", "A", "https://example.com/A.app")}, {}},
      {"custom scheme dropped", {app("a", "A", "orvane-finder:///A.app")}, {}},
      {"relative reference dropped", {app("a", "A", "Applications/A.app")}, {}},
      {"NUL in the decoded path dropped", {app("a", "A", "file:///Applications/A%00.app")}, {}},
      {"APP in capitals stays", {app("a", "A", "file:///Applications/A.APP")}, {0}},
      {"mixed-case extension stays", {app("a", "A", "file:///Applications/A.aPp")}, {0}},
      {"no extension dropped", {app("a", "A", "file:///Applications/A")}, {}},
      {"other extension dropped", {app("a", "A", "file:///Applications/A.appex")}, {}},
      {"extension only on a folder above dropped", {app("a", "A", "file:///A.app/Contents")}, {}},
      {"app ending without a dot dropped", {app("a", "A", "file:///Applications/Aapp")}, {}},
      {"a name that is only the extension dropped", {app("a", "A", "file:///Apps/.app")}, {}},
      {"the extension as the whole path dropped", {app("a", "A", "file:///.app")}, {}},
      {"extensions one letter off dropped",
       {app("a", "A", "file:///A.apq"), app("b", "B", "file:///B.bpp"),
        app("c", "C", "file:///C.aqp"), app("d", "D", "file:///D,app")},
       {}},
      {"second of a duplicate dropped",
       {app("a", "First", "file:///A.app"), app("a", "Second", "file:///B.app")},
       {0}},
      {"remote first of a duplicate does not shut out the second",
       {app("a", "First", "file://server/A.app"), app("a", "Second", "file:///B.app")},
       {1}},
      {"nameless first of a duplicate does not shut out the second",
       {app("a", "", "file:///A.app"), app("a", "Second", "file:///B.app")},
       {1}},
      {"identifiers differing in case both stay",
       {app("com.example.Editor", "A", "file:///A.app"),
        app("com.example.editor", "B", "file:///B.app")},
       {0, 1}},
      {"canonically equivalent identifiers are duplicates",
       {app("caf\u00e9", "A", "file:///A.app"), app("cafe\u0301", "B", "file:///B.app")},
       {0}},
      {"a duplicate of a short identifier moved past dropped entries",
       {app("", "x", "file:///x.app"), app("a", "A", "file:///A.app"),
        app("b", "", "file:///B.app"), app("b", "B", "file:///B.app"),
        app("a", "Again", "file:///C.app")},
       {1, 3}},
      {"a canonical duplicate moved past dropped entries",
       {app("x", "", "file:///x.app"), app("cafe\u0301", "A", "file:///A.app"),
        app("\u00e9t\u00e9", "B", "file:///B.app"), app("caf\u00e9", "C", "file:///C.app"),
        app("e\u0301te\u0301", "D", "file:///D.app")},
       {1, 2}},
      {"order kept, entries never merged",
       {valid(3), app("", "x", "file:///x.app"), valid(1), valid(2)},
       {0, 2, 3}},
  };

  // Positions 0 to 15 hold app.1 to app.16; app.17 to app.20 are just as usable and fall to the
  // cap alone.
  NormalizationCase twenty{"20 valid entries keep the first 16", validRange(1, 20), {}};
  for (std::size_t i = 0; i < 16; ++i) twenty.kept.push_back(i);
  cases.push_back(std::move(twenty));

  // 4 invalid among the first 16: the cap counts accepted entries only.
  NormalizationCase holes{"4 invalid among the first 16", validRange(1, 20), {}};
  // Blanks the name but keeps identifier and URL, so the empty name is the one reason these four
  // are refused.
  for (std::size_t i : {1u, 5u, 9u, 13u}) {
    holes.input[i] = app(holes.input[i].id(), "", holes.input[i].url().absoluteString());
  }
  // 20 entries less 4 leaves exactly 16, so position 19 is still in. Counting input positions
  // instead of accepted entries would stop after position 15 with 12 kept.
  for (std::size_t i = 0; i < 20; ++i) {
    if (i != 1 && i != 5 && i != 9 && i != 13) holes.kept.push_back(i);
  }
  cases.push_back(std::move(holes));

  // 17 distinct identifiers that are not ASCII, behind an unusable entry and with
  // canonical duplicates of the 1st and 16th among them: the first 16 distinct stay.
  NormalizationCase composed{"identifiers that are not ASCII, up to the cap", {}, {}};
  composed.input.push_back(app("", "x", "file:///x.app"));
  for (int n = 1; n <= 17; ++n) {
    composed.input.push_back(app("caf\u00e9." + std::to_string(n), "C", "file:///C.app"));
    // Recorded before the duplicate is added, so the position is that of the first spelling. The
    // unusable entry takes position 0, number 1 lands on 1 and its duplicate on 2, number 2 on 3,
    // and number 16 on 17.
    composed.kept.push_back(composed.input.size() - 1);
    if (n == 1 || n == 16) {
      composed.input.push_back(app("cafe\u0301." + std::to_string(n), "D", "file:///D.app"));
    }
  }
  // Takes number 17, at position 19, back out: it is distinct and usable but comes after 16
  // accepted entries.
  composed.kept.pop_back();
  cases.push_back(std::move(composed));

  // More canonical duplicates of one identifier than the cap, then distinct ones.
  NormalizationCase repeated{"many duplicates that are not ASCII", {}, {0}};
  repeated.input.push_back(app("caf\u00e9", "C", "file:///C.app"));
  // These 20 fill positions 1 to 20 and must use up none of the cap, or the distinct entries
  // behind them would be shut out.
  for (int n = 0; n < 20; ++n) repeated.input.push_back(app("cafe\u0301", "D", "file:///D.app"));
  for (int n = 1; n <= 16; ++n) {
    repeated.input.push_back(app("\u00e9t\u00e9." + std::to_string(n), "E", "file:///E.app"));
    // The first entry plus numbers 1 to 15, at positions 21 to 35, make 16; number 16 is one too
    // many.
    if (n < 16) repeated.kept.push_back(repeated.input.size() - 1);
  }
  cases.push_back(std::move(repeated));

  // Identifiers alike in length and in their first and last eight bytes, which hash
  // alike: each is told from the others by its text, duplicates among them dropped.
  NormalizationCase alike{"identifiers alike but in the middle", {}, {}};
  for (int n = 0; n < 18; ++n) {
    // The letters run from a to r at index 12 of 22 bytes, outside both the leading "com.exam" and
    // the trailing "tool.app". An identifier check that trusted the hash alone would take all of
    // them for duplicates of the first.
    const std::string id =
        "com.example." + std::string(1, static_cast<char>('a' + n)) + ".tool.app";
    alike.input.push_back(app(id, "A", "file:///A.app"));
    // The letters a to p are kept, q and r exceed the cap. A duplicate follows numbers 0, 5, 10
    // and 15, which shifts later positions: number 1 is at 2 and number 15 at 18.
    if (alike.kept.size() < 16) alike.kept.push_back(alike.input.size() - 1);
    if (n % 5 == 0) alike.input.push_back(app(id, "Again", "file:///B.app"));
  }
  cases.push_back(std::move(alike));

  // A duplicate past the cap is never looked at; entries after 16 accepted are ignored.
  NormalizationCase past{"entries after 16 accepted are not examined", validRange(1, 16), {}};
  past.input.push_back(app("", "", "https://x/"));
  // Usable and distinct, so the cap is the one thing that can keep it out.
  past.input.push_back(valid(17));
  for (std::size_t i = 0; i < 16; ++i) past.kept.push_back(i);
  cases.push_back(std::move(past));
  return cases;
}

// Builds the expected list from the row's positions and compares whole entries, order included.
// The checks are non-fatal, so one failing row does not hide those after it, and the trace names
// the row.
TEST(FinderContextMenuSettingsTest, NormalizesFavorites) {
  for (const NormalizationCase& row : normalizationCases()) {
    SCOPED_TRACE(row.description);
    Apps expected;
    for (std::size_t i : row.kept) expected.push_back(row.input[i]);

    FinderContextMenuSettings settings(true, row.input);
    EXPECT_EQ(settings.favoriteApps(), expected);
    EXPECT_TRUE(settings.isEnabled());
    expectNormalized(settings);
  }
}

TEST(FinderContextMenuSettingsTest, KeepsEntriesUnchanged) {
  // Each part is acceptable yet invites tidying: outer spaces, an explicit localhost, a capital
  // extension and a trailing slash. All must come back character for character.
  const FinderFavoriteApp kept = app("  id ", " Name ", "file://localhost/Apps/X.APP/");
  FinderContextMenuSettings settings(false, {kept});
  ASSERT_EQ(settings.favoriteApps().size(), 1u);
  EXPECT_EQ(settings.favoriteApps()[0].bundleIdentifier(), "  id ");
  EXPECT_EQ(settings.favoriteApps()[0].name(), " Name ");
  EXPECT_EQ(settings.favoriteApps()[0].url().absoluteString(), "file://localhost/Apps/X.APP/");
}

TEST(FinderContextMenuSettingsTest, DefaultsAreOffAndEmptyAndBuiltOnce) {
  const FinderContextMenuSettings& defaults = FinderContextMenuSettings::defaults();
  EXPECT_FALSE(defaults.isEnabled());
  EXPECT_TRUE(defaults.favoriteApps().empty());
  // Comparing addresses, not values, shows that both calls give the same object.
  EXPECT_EQ(&defaults, &FinderContextMenuSettings::defaults());
  // The tests here write 16 out in their ranges and loops, so a new limit has to be carried into
  // them as well.
  EXPECT_EQ(FinderContextMenuSettings::maximumFavorites, 16u);
}

TEST(FinderContextMenuSettingsTest, AssigningNormalizes) {
  FinderContextMenuSettings settings(true, validRange(1, 2));
  // The third entry carries the identifier of valid(1) under another name and URL; the earlier one
  // stays.
  settings.setFavoriteApps({valid(1), valid(2), app("app.1", "Again", "file:///Again.app")});
  EXPECT_EQ(settings.favoriteApps(), validRange(1, 2));

  settings.setFavoriteApps(validRange(1, 20));
  EXPECT_EQ(settings.favoriteApps(), validRange(1, 16));
}

TEST(FinderContextMenuSettingsTest, AppendingNormalizes) {
  FinderContextMenuSettings full(true, validRange(1, 16));
  // Appending to a full list leaves it as it was, since the newcomer is the 17th.
  full.appendFavorite(valid(17));
  EXPECT_EQ(full.favoriteApps(), validRange(1, 16));

  FinderContextMenuSettings settings(true, validRange(1, 2));
  // A newcomer at the end loses to the entry that already has its identifier, the opposite of
  // inserting in front of it.
  settings.appendFavorite(app("app.1", "Duplicate", "file:///Dup.app"));
  settings.appendFavorite(app("x", "Remote", "file://server/X.app"));
  EXPECT_EQ(settings.favoriteApps(), validRange(1, 2));
  settings.appendFavorite(valid(3));
  EXPECT_EQ(settings.favoriteApps(), validRange(1, 3));
}

TEST(FinderContextMenuSettingsTest, InsertingNormalizes) {
  FinderContextMenuSettings settings(true, validRange(1, 3));
  const FinderFavoriteApp newer = app("app.2", "Newer", "file:///Newer.app");
  // The list becomes newer, 1, 2, 3 before duplicates are dropped, so the old app.2 is now the
  // later one and goes.
  settings.insertFavorite(newer, 0);
  EXPECT_EQ(settings.favoriteApps(), (Apps{newer, valid(1), valid(3)}));

  settings.insertFavorite(valid(9), 100);  // clamped to the end
  EXPECT_EQ(ids(settings.favoriteApps()),
            (std::vector<std::string>{"app.2", "app.1", "app.3", "app.9"}));

  // Inserting at the front of a full list pushes the last one out.
  FinderContextMenuSettings full(true, validRange(1, 16));
  // 0 to 16 would be 17 entries, so app.16 drops off the end.
  full.insertFavorite(valid(0), 0);
  EXPECT_EQ(full.favoriteApps(), validRange(0, 15));
  // An unusable entry must be refused before the cap is applied; otherwise it would push app.15
  // out of the full list.
  full.insertFavorite(app("", "Empty id", "file:///E.app"), 0);
  EXPECT_EQ(full.favoriteApps(), validRange(0, 15));
}

TEST(FinderContextMenuSettingsTest, RemovingKeepsTheRest) {
  FinderContextMenuSettings settings(true, validRange(1, 20));
  // Construction kept app.1 to app.16, so removing the first leaves 15 entries, and app.17 does
  // not move up into the gap.
  settings.removeFavorite(0);
  // What normalisation dropped earlier does not come back.
  EXPECT_EQ(settings.favoriteApps(), validRange(2, 16));
  // With 15 entries the last index is 14, so 15 is the nearest one out of range and must change
  // nothing.
  settings.removeFavorite(15);  // out of range
  EXPECT_EQ(settings.favoriteApps(), validRange(2, 16));
  settings.removeFavorite(14);
  EXPECT_EQ(settings.favoriteApps(), validRange(2, 15));
}

TEST(FinderContextMenuSettingsTest, ReplacingNormalizes) {
  FinderContextMenuSettings settings(true, validRange(1, 4));

  // A replacement taking a later entry's identifier wins over that entry.
  const FinderFavoriteApp moved = app("app.4", "Four, moved up", "file:///Four.app");
  // Gives moved, 2, 3, 4 before duplicates are dropped; moved has the identifier app.4 and stands
  // first, so the old fourth entry goes.
  settings.replaceFavorite(0, moved);
  EXPECT_EQ(settings.favoriteApps(), (Apps{moved, valid(2), valid(3)}));

  // One taking an earlier entry's identifier is dropped, and so is what it replaced.
  settings.replaceFavorite(2, app("app.2", "Two again", "file:///Two.app"));
  EXPECT_EQ(settings.favoriteApps(), (Apps{moved, valid(2)}));

  // An unusable replacement takes the entry out.
  settings.replaceFavorite(1, app("app.7", "Seven", "https://example.com/Seven.app"));
  EXPECT_EQ(settings.favoriteApps(), (Apps{moved}));

  // The entry itself is usable, which shows that an index past the end is ignored and not treated
  // as an append.
  settings.replaceFavorite(5, valid(5));  // out of range
  EXPECT_EQ(settings.favoriteApps(), (Apps{moved}));
}

TEST(FinderContextMenuSettingsTest, MovingKeepsEveryEntry) {
  FinderContextMenuSettings settings(true, validRange(1, 4));
  // The target is the position in the list after the entry is taken out: without app.1 it reads 2,
  // 3, 4, and index 2 lies between 3 and 4.
  settings.moveFavorite(0, 2);
  EXPECT_EQ(ids(settings.favoriteApps()),
            (std::vector<std::string>{"app.2", "app.3", "app.1", "app.4"}));
  settings.moveFavorite(3, 0);
  EXPECT_EQ(ids(settings.favoriteApps()),
            (std::vector<std::string>{"app.4", "app.2", "app.3", "app.1"}));
  // Taking app.2 out leaves 4, 3, 1, and the oversized target puts it after them.
  settings.moveFavorite(1, 99);  // clamped to the end
  EXPECT_EQ(ids(settings.favoriteApps()),
            (std::vector<std::string>{"app.4", "app.3", "app.1", "app.2"}));
  // An oversized source is ignored, unlike an oversized target, which is clamped.
  settings.moveFavorite(9, 0);  // out of range
  EXPECT_EQ(ids(settings.favoriteApps()),
            (std::vector<std::string>{"app.4", "app.3", "app.1", "app.2"}));
  expectNormalized(settings);
}

TEST(FinderContextMenuSettingsTest, IsEnabledIsStoredAsGiven) {
  FinderContextMenuSettings settings(false, validRange(1, 2));
  // Switching the flag must leave the favourites alone.
  settings.setEnabled(true);
  EXPECT_TRUE(settings.isEnabled());
  EXPECT_EQ(settings.favoriteApps(), validRange(1, 2));
}

TEST(FinderContextMenuSettingsTest, Equality) {
  const FinderContextMenuSettings a(true, validRange(1, 3));
  EXPECT_EQ(a, FinderContextMenuSettings(true, validRange(1, 3)));
  EXPECT_NE(a, FinderContextMenuSettings(false, validRange(1, 3)));
  EXPECT_NE(a, FinderContextMenuSettings(true, validRange(1, 2)));
  // The same three entries in another order are not equal, because order is part of the value.
  EXPECT_NE(a, FinderContextMenuSettings(true, {valid(2), valid(1), valid(3)}));
}

// Equality and identity differ on purpose: two entries with one identifier are duplicates in a
// list even when their names or URLs make them unequal.
TEST(FinderFavoriteAppTest, EqualityCoversEveryFieldAndIdentityIsTheIdentifier) {
  const FinderFavoriteApp a = app("com.example.A", "Editor", "file:///A.app");
  const FinderFavoriteApp renamed = app("com.example.A", "Other", "file:///A.app");
  EXPECT_NE(a, renamed);
  EXPECT_EQ(a.id(), renamed.id());
  EXPECT_NE(a, app("com.example.A", "Editor", "file:///B.app"));
  EXPECT_NE(a, app("com.example.a", "Editor", "file:///A.app"));
  EXPECT_NE(a, app("com.example.A", "editor", "file:///A.app"));
  // Canonically equivalent texts are the same text.
  EXPECT_EQ(app("id", "Caf\u00e9", "file:///A.app"), app("id", "Cafe\u0301", "file:///A.app"));
}

TEST(FinderFavoriteAppTest, MakingChecksNothing) {
  // An entry holds whatever it is given, and the screening happens when a settings value takes the
  // list. The table of unusable inputs relies on this to build its rows.
  const FinderFavoriteApp odd = app("", "", "https://example.com/");
  EXPECT_EQ(odd.bundleIdentifier(), "");
  EXPECT_EQ(odd.name(), "");
  EXPECT_EQ(odd.url().absoluteString(), "https://example.com/");
}

}  // namespace
}  // namespace orvane
