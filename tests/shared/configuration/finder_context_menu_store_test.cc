/*
 * Checks that a menu configuration survives being saved to and loaded from a preference domain,
 * where it is one value under the key "configuration". A save first loads what is there: an equal
 * record is not written again, a different one is written under the stored token, and where
 * nothing readable is found a new random token is made. The tests watch this through a fake
 * preferences object, whose counts of set and synchronise calls reveal a skipped write, and they
 * put damaged or foreign values into it directly.
 */
#include "shared/configuration/finder_context_menu_store.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/property_list.h"
#include "platform/foundation/url.h"
#include "platform/testing/fake_preferences.h"

namespace orvane {
namespace {

namespace Store = FinderContextMenuStore;
using testing::FakePreferences;

constexpr std::string_view domain = Store::preferenceDomain;

// The number fixes identifier, name and URL together, so equal numbers give equal entries. The
// parse result is dereferenced unchecked, so the text must stay a well-formed URL.
FinderFavoriteApp valid(int n) {
  return FinderFavoriteApp("app." + std::to_string(n), "App " + std::to_string(n),
                           *URL::parse("file:///Applications/App" + std::to_string(n) + ".app"));
}

// The defaults are the standard record of these tests. A favourites count above 16 would be cut by
// the settings themselves, so the result would no longer match the number asked for.
FinderContextMenuSettings settings(bool isEnabled = true, int favorites = 2) {
  std::vector<FinderFavoriteApp> apps;
  for (int n = 1; n <= favorites; ++n) apps.push_back(valid(n));
  return FinderContextMenuSettings(isEnabled, std::move(apps));
}

// A plain literal becomes a view that ends at its first NUL, so bytes after a NUL would be lost
// without an explicit length.
plist::Data bytes(std::string_view text) { return plist::Data(text.begin(), text.end()); }

// GoogleTest builds a new fixture for each test, so each starts with an empty fake and counts of
// its own.
class FinderContextMenuStoreTest : public ::testing::Test {
 protected:
  // Saves the standard record and gives its token.
  UUID saveFirst() {
    // The fatal ASSERT macros need a function returning void, so this one uses EXPECT and must
    // cope with a failed load itself.
    EXPECT_TRUE(Store::save(settings(), "en", domain, preferences));
    auto loaded = Store::load(domain, preferences);
    EXPECT_TRUE(loaded);
    // A random token on failure lets the caller's comparison fail instead of dereferencing an
    // empty result.
    return loaded ? loaded->token() : UUID::random();
  }

  FakePreferences preferences;
};

TEST_F(FinderContextMenuStoreTest, DomainIsTheSharedOne) {
  // The name is spelled out again because a record is found by its domain: under a changed name,
  // records saved earlier would no longer load.
  EXPECT_EQ(Store::preferenceDomain, "com.orvane.app.finder-menu");
}

TEST_F(FinderContextMenuStoreTest, NothingStoredLoadsAsNone) {
  EXPECT_FALSE(Store::load(domain, preferences));
  // Loading takes in other processes' writes first.
  EXPECT_EQ(preferences.synchronizeCount(), 1);
}

TEST_F(FinderContextMenuStoreTest, FirstSaveCreatesARandomTokenAndWritesBinary) {
  ASSERT_TRUE(Store::save(settings(), "en", domain, preferences));
  // The whole record goes out as a single value, so one save is one set call.
  EXPECT_EQ(preferences.setCount(), 1);

  auto loaded = Store::load(domain, preferences);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->settings(), settings());
  EXPECT_EQ(loaded->languageCode(), "en");
  // RFC 4122 version 4.
  EXPECT_EQ(loaded->token().bytes()[6] >> 4, 4);
  // The top two bits of byte 8 must be 10. In a token reading 4D9E-A6C4 in the middle, byte 6 is
  // 4D, giving 4, and byte 8 is A6, which masked with C0 gives 80.
  EXPECT_EQ(loaded->token().bytes()[8] & 0xC0, 0x80);

  auto value = preferences.copyValue("configuration", domain);
  ASSERT_TRUE(value && value->data());
  const plist::Data& data = *value->data();
  // The minimum keeps the range inside the data when it is shorter than the header; the comparison
  // then fails normally.
  EXPECT_EQ(std::string(data.begin(), data.begin() + std::min<std::size_t>(8, data.size())),
            "bplist00");

  // Another store starts with a token of its own.
  FakePreferences other;
  ASSERT_TRUE(Store::save(settings(), "en", domain, other));
  // Both records are otherwise alike, so a token that was fixed or derived from the content would
  // be caught here.
  EXPECT_NE(Store::load(domain, other)->token(), loaded->token());
}

TEST_F(FinderContextMenuStoreTest, IdenticalSaveWritesNothing) {
  const UUID token = saveFirst();
  // The counts are taken after the first save, which sets and synchronises too.
  const int sets = preferences.setCount();
  const int synchronizations = preferences.synchronizeCount();

  EXPECT_TRUE(Store::save(settings(), "en", domain, preferences));
  EXPECT_EQ(preferences.setCount(), sets);
  // Only the load's synchronisation, none for a write.
  EXPECT_EQ(preferences.synchronizeCount(), synchronizations + 1);
  EXPECT_EQ(Store::load(domain, preferences)->token(), token);

  // Unchanged is unchanged even when publishing would fail.
  preferences.setFailSynchronize(true);
  // The load inside the save still synchronises, and its failure must not make an unchanged save
  // report false.
  EXPECT_TRUE(Store::save(settings(), "en", domain, preferences));
  EXPECT_EQ(preferences.setCount(), sets);
}

TEST_F(FinderContextMenuStoreTest, ChangesAreWrittenWithTheSameToken) {
  const UUID token = saveFirst();
  struct Case {
    const char* description;
    FinderContextMenuSettings settings;
    const char* languageCode;
  };
  // The rows run against one store and build on each other, each differing from the one before. A
  // reordering that put equal records side by side would write nothing and fail the count below.
  const Case cases[] = {
      {"language changed", settings(), "zh"},
      {"language changed only in case", settings(), "ZH"},
      {"switched off", settings(false), "ZH"},
      {"a favourite more", settings(false, 3), "ZH"},
      {"empty language code", settings(false, 3), ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.description);
    const int sets = preferences.setCount();
    EXPECT_TRUE(Store::save(row.settings, row.languageCode, domain, preferences));
    EXPECT_EQ(preferences.setCount(), sets + 1);
    auto loaded = Store::load(domain, preferences);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, FinderContextMenuConfiguration(row.settings, row.languageCode, token));
  }
}

TEST_F(FinderContextMenuStoreTest, UnreadableValuesLoadAsNoneAndAreReplacedWithANewToken) {
  plist::Value noToken = FinderContextMenuConfiguration(settings(), "en", UUID::random()).encode();
  // Relies on the token being the last entry that encode() puts into the dictionary; with another
  // order, this would remove a different key.
  noToken.dictionary()->pop_back();
  auto noTokenBytes = plist::encodeBinary(noToken);
  ASSERT_TRUE(std::holds_alternative<plist::Data>(noTokenBytes));

  struct Case {
    const char* description;
    plist::Value stored;
  };
  // The rows go from values of the wrong type, through data that is no property list, to a
  // well-formed one that lacks a required key.
  const Case cases[] = {
      {"a plain text", "configuration"},
      {"a number", 1},
      {"the record as a dictionary, not data",
       FinderContextMenuConfiguration(settings(), "en", UUID::random()).encode()},
      {"empty data", plist::Data{}},
      {"garbage data", bytes("\x01\x02garbage\xff not a property list")},
      {"a binary header with nothing after it", bytes("bplist00")},
      {"a property list that is not a configuration", std::get<plist::Data>(noTokenBytes)},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.description);
    // A new store for each row keeps the token and value of one row out of the next.
    FakePreferences store;
    ASSERT_TRUE(Store::save(settings(), "en", domain, store));
    const UUID old = Store::load(domain, store)->token();

    // Goes around the store functions to overwrite a readable record, so the old token is lost
    // along with it.
    store.setValue("configuration", row.stored, domain);
    EXPECT_FALSE(Store::load(domain, store));

    EXPECT_TRUE(Store::save(settings(), "en", domain, store));
    auto loaded = Store::load(domain, store);
    ASSERT_TRUE(loaded);
    EXPECT_NE(loaded->token(), old);
    EXPECT_EQ(loaded->settings(), settings());
  }
}

TEST_F(FinderContextMenuStoreTest, TruncatedRecordsLoadAsNone) {
  saveFirst();
  const plist::Data whole = *preferences.copyValue("configuration", domain)->data();
  // Runs through each proper prefix, the empty one included. The full length is left out because
  // it loads; a binary property list ends in a trailer that locates its contents, so any cut
  // damages it.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    FakePreferences store;
    store.setValue("configuration", plist::Data(whole.begin(), whole.begin() + length), domain);
    EXPECT_FALSE(Store::load(domain, store));
  }
}

TEST_F(FinderContextMenuStoreTest, LoadsARecordWrittenAsXML) {
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>settings</key>
  <dict>
    <key>isEnabled</key><true/>
    <key>favoriteApps</key>
    <array>
      <dict>
        <key>bundleIdentifier</key><string>app.1</string>
        <key>name</key><string>App 1</string>
        <key>url</key><string>file:///Applications/App1.app</string>
      </dict>
    </array>
  </dict>
  <key>languageCode</key><string>zh-Hans</string>
  <key>token</key><string>0F8E3C2A-5B71-4D9E-A6C4-1234567890AB</string>
</dict>
</plist>
)";
  preferences.setValue("configuration", bytes(xml), domain);
  auto loaded = Store::load(domain, preferences);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded,
            FinderContextMenuConfiguration(settings(true, 1), "zh-Hans",
                                           *UUID::parse("0F8E3C2A-5B71-4D9E-A6C4-1234567890AB")));

  // Saving the same record again writes nothing; a change is written in binary.
  const int sets = preferences.setCount();
  EXPECT_TRUE(Store::save(settings(true, 1), "zh-Hans", domain, preferences));
  EXPECT_EQ(preferences.setCount(), sets);
  EXPECT_TRUE(Store::save(settings(true, 1), "en", domain, preferences));
  EXPECT_EQ(preferences.setCount(), sets + 1);
  // The token read from the XML record must carry over when the record is rewritten.
  EXPECT_EQ(Store::load(domain, preferences)->token(), loaded->token());
}

TEST_F(FinderContextMenuStoreTest, FailedSynchronizationReturnsFalse) {
  saveFirst();
  preferences.setFailSynchronize(true);
  // The language has to differ from the stored "en": an unchanged record would skip the write and
  // return true.
  EXPECT_FALSE(Store::save(settings(), "zh", domain, preferences));

  // A refused (read-only) domain fails the same way.
  FakePreferences readOnly;
  readOnly.setReadOnly(std::string(domain));
  EXPECT_FALSE(Store::save(settings(), "en", domain, readOnly));
  EXPECT_FALSE(Store::load(domain, readOnly));
}

TEST_F(FinderContextMenuStoreTest, FailedEncodingWritesNothing) {
  const UUID token = saveFirst();
  const int sets = preferences.setCount();

  // Not every reader can keep a NUL inside a text, so encoding refuses it.
  FinderContextMenuSettings withNul(
      true, {FinderFavoriteApp("app.1", std::string("App\0One", 7),
                               *URL::parse("file:///Applications/App1.app"))});
  // The NUL in the name must get past normalisation; were the entry dropped here, the save below
  // would have nothing to refuse. The explicit length 7 counts three letters, the NUL and three
  // more.
  ASSERT_EQ(withNul.favoriteApps().size(), 1u);
  EXPECT_FALSE(Store::save(withNul, "en", domain, preferences));
  // The language code is a second place where a NUL can turn up, and it is refused as well.
  EXPECT_FALSE(Store::save(settings(), std::string("e\0n", 3), domain, preferences));
  EXPECT_EQ(preferences.setCount(), sets);

  auto loaded = Store::load(domain, preferences);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, FinderContextMenuConfiguration(settings(), "en", token));
}

TEST_F(FinderContextMenuStoreTest, DomainsAreIndependent) {
  const UUID token = saveFirst();
  // Flag, favourites and language all differ from the first record, so a mix-up between the
  // domains would show in the checks below.
  ASSERT_TRUE(Store::save(settings(false, 0), "zh", "com.orvane.app.other", preferences));
  EXPECT_EQ(Store::load(domain, preferences)->settings(), settings());
  EXPECT_EQ(Store::load(domain, preferences)->token(), token);
  EXPECT_NE(Store::load("com.orvane.app.other", preferences)->token(), token);
}

}  // namespace
}  // namespace orvane
