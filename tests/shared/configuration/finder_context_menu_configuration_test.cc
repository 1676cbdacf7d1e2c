#include "shared/configuration/finder_context_menu_configuration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/property_list.h"
#include "platform/foundation/url.h"
#include "platform/foundation/uuid.h"
#include "tests/shared/configuration/favorite_fixtures.h"

namespace orvane {
namespace {

using testing::app;
using testing::Apps;
using testing::valid;
using testing::validRange;

const UUID token = *UUID::parse("0F8E3C2A-5B71-4D9E-A6C4-1234567890AB");

FinderContextMenuConfiguration configuration(Apps apps, std::string languageCode = "en",
                                             bool isEnabled = true) {
  return FinderContextMenuConfiguration(FinderContextMenuSettings(isEnabled, std::move(apps)),
                                        std::move(languageCode), token);
}

// The mutable value under key of a dictionary; fails the test when it is absent.
plist::Value& at(plist::Value& dictionary, std::string_view key) {
  for (auto& [k, v] : *dictionary.dictionary()) {
    if (k == key) return v;
  }
  ADD_FAILURE() << "no key " << key;
  return dictionary;
}

void erase(plist::Value& dictionary, std::string_view key) {
  std::erase_if(*dictionary.dictionary(), [&](const auto& entry) { return entry.first == key; });
}

plist::Value& favorite(plist::Value& root, std::size_t index) {
  return (*at(at(root, "settings"), "favoriteApps").array())[index];
}

std::string describe(const Decoded<FinderContextMenuConfiguration>& decoded) {
  if (auto* error = std::get_if<DecodingError>(&decoded)) return error->description();
  return "decoded";
}

TEST(FinderContextMenuConfigurationTest, EncodesEveryKeyInItsForm) {
  const FinderContextMenuConfiguration config(
      FinderContextMenuSettings(true, {app("org.gnome.TextEditor", "Text Editor",
                                           "file:///Applications/Text%20Editor.app/")}),
      "zh-Hans", token);
  const plist::Value expected = plist::Dictionary{
      {"settings",
       plist::Dictionary{
           {"isEnabled", true},
           {"favoriteApps", plist::Array{plist::Dictionary{
                                {"bundleIdentifier", "org.gnome.TextEditor"},
                                {"name", "Text Editor"},
                                {"url", "file:///Applications/Text%20Editor.app/"},
                            }}},
       }},
      {"languageCode", "zh-Hans"},
      {"token", "0F8E3C2A-5B71-4D9E-A6C4-1234567890AB"},
  };
  const plist::Value encoded = config.encode();
  EXPECT_EQ(encoded, expected);
  // Keys are written in the record's order.
  std::vector<std::string> keys;
  for (const auto& entry : *encoded.dictionary()) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"settings", "languageCode", "token"}));

  // An empty list and a false flag are written all the same.
  const plist::Value off = configuration({}, "", false).encode();
  EXPECT_EQ(*off.find("settings"), plist::Value(plist::Dictionary{
                                       {"isEnabled", false}, {"favoriteApps", plist::Array{}}}));
}

TEST(FinderContextMenuConfigurationTest, RoundTrips) {
  struct Case {
    const char* description;
    FinderContextMenuConfiguration config;
  };
  const Case cases[] = {
      {"empty language code", configuration(validRange(1, 2), "")},
      {"switched off, no favourites", configuration({}, "en", false)},
      {"Chinese names and a mixed-case code",
       configuration({app("com.tencent.xinWeChat", "微信", "file:///Applications/WeChat.app"),
                      app("com.apple.Terminal", "终端", "file:///Applications/%E7%BB%88.app")},
                     "zh-Hant_TW")},
      {"16 favourites", configuration(validRange(1, 16))},
      {"blank texts and a localhost URL",
       configuration({app(" ", " ", "file://localhost/Apps/A.APP/")}, " ")},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.description);
    auto decoded = FinderContextMenuConfiguration::decode(row.config.encode());
    ASSERT_EQ(describe(decoded), "decoded");
    EXPECT_EQ(std::get<FinderContextMenuConfiguration>(decoded), row.config);

    // Through the bytes the store keeps.
    auto bytes = plist::encodeBinary(row.config.encode());
    ASSERT_TRUE(std::holds_alternative<plist::Data>(bytes));
    auto tree = plist::decode(std::get<plist::Data>(bytes));
    ASSERT_TRUE(std::holds_alternative<plist::Value>(tree));
    auto reread = FinderContextMenuConfiguration::decode(std::get<plist::Value>(tree));
    ASSERT_EQ(describe(reread), "decoded");
    EXPECT_EQ(std::get<FinderContextMenuConfiguration>(reread), row.config);
  }
}

TEST(FinderContextMenuConfigurationTest, EqualityCoversEveryField) {
  const FinderContextMenuConfiguration base = configuration(validRange(1, 3), "zh");
  EXPECT_EQ(base, configuration(validRange(1, 3), "zh"));
  EXPECT_NE(base, FinderContextMenuConfiguration(base.settings(), "zh", UUID::random()));
  EXPECT_NE(base, configuration(validRange(1, 3), "ZH"));
  EXPECT_NE(base, configuration({valid(3), valid(2), valid(1)}, "zh"));
  EXPECT_NE(base, configuration(validRange(1, 3), "zh", false));
  EXPECT_EQ(configuration({}, "caf\u00e9"), configuration({}, "cafe\u0301"));
}

using Mutation = std::function<void(plist::Value&)>;

// A valid encoded record with four favourites, changed by a row.
plist::Value stored(const Mutation& change) {
  plist::Value root = configuration(validRange(1, 4)).encode();
  change(root);
  return root;
}

TEST(FinderContextMenuConfigurationTest, RefusesBrokenStructures) {
  struct Case {
    const char* description;
    Mutation change;
    const char* error;
  };
  const Case cases[] = {
      {"top level not a dictionary", [](plist::Value& r) { r = plist::Array{}; },
       "expected a dictionary, found an array"},
      // Each required key.
      {"no settings", [](plist::Value& r) { erase(r, "settings"); }, "missing \"settings\""},
      {"no languageCode", [](plist::Value& r) { erase(r, "languageCode"); },
       "missing \"languageCode\""},
      {"no token", [](plist::Value& r) { erase(r, "token"); }, "missing \"token\""},
      {"no bundleIdentifier", [](plist::Value& r) { erase(favorite(r, 0), "bundleIdentifier"); },
       "settings.favoriteApps[0]: missing \"bundleIdentifier\""},
      {"a favourite without name", [](plist::Value& r) { erase(favorite(r, 3), "name"); },
       "settings.favoriteApps[3]: missing \"name\""},
      {"no url", [](plist::Value& r) { erase(favorite(r, 1), "url"); },
       "settings.favoriteApps[1]: missing \"url\""},
      // Keys match exactly.
      {"Token in capitals is another key",
       [](plist::Value& r) {
         erase(r, "token");
         r.set("Token", token.uuidString());
       },
       "missing \"token\""},
      // Wrong kinds.
      {"settings an array", [](plist::Value& r) { at(r, "settings") = plist::Array{}; },
       "settings: expected a dictionary, found an array"},
      {"isEnabled a text", [](plist::Value& r) { at(at(r, "settings"), "isEnabled") = "YES"; },
       "settings.isEnabled: expected a Boolean, found a string"},
      {"isEnabled a number", [](plist::Value& r) { at(at(r, "settings"), "isEnabled") = 1; },
       "settings.isEnabled: expected a Boolean, found an integer"},
      {"favoriteApps a dictionary",
       [](plist::Value& r) { at(at(r, "settings"), "favoriteApps") = plist::Dictionary{}; },
       "settings.favoriteApps: expected an array, found a dictionary"},
      {"a favourite that is a text", [](plist::Value& r) { favorite(r, 2) = "app.3"; },
       "settings.favoriteApps[2]: expected a dictionary, found a string"},
      {"name as data", [](plist::Value& r) { at(favorite(r, 0), "name") = plist::Data{0x41}; },
       "settings.favoriteApps[0].name: expected a string, found data"},
      {"url as a number", [](plist::Value& r) { at(favorite(r, 0), "url") = 7; },
       "settings.favoriteApps[0].url: expected a string, found an integer"},
      {"url not a URL", [](plist::Value& r) { at(favorite(r, 0), "url") = "file:///A B.app"; },
       "settings.favoriteApps[0].url: not a valid URL"},
      {"languageCode a number", [](plist::Value& r) { at(r, "languageCode") = 3.5; },
       "languageCode: expected a string, found a real number"},
      {"token as bytes",
       [](plist::Value& r) {
         at(r, "token") = plist::Data(token.bytes().begin(), token.bytes().end());
       },
       "token: expected a string, found data"},
      // A token that is not a UUID; the message never repeats the text.
      {"token not a UUID", [](plist::Value& r) { at(r, "token") = "not-a-uuid"; },
       "token: not a UUID"},
      {"token in braces", [](plist::Value& r) { at(r, "token") = "{" + token.uuidString() + "}"; },
       "token: not a UUID"},
      {"token empty", [](plist::Value& r) { at(r, "token") = ""; }, "token: not a UUID"},
      // Elements are never skipped, not even past the ones normalisation keeps.
      {"a broken 20th favourite",
       [](plist::Value& r) {
         auto& apps = *at(at(r, "settings"), "favoriteApps").array();
         for (int n = 5; n <= 20; ++n) apps.push_back(valid(n).encode());
         erase(apps[19], "name");
       },
       "settings.favoriteApps[19]: missing \"name\""},
      // The first failure in key order is the one reported.
      {"settings checked before token",
       [](plist::Value& r) {
         erase(r, "token");
         erase(favorite(r, 2), "url");
       },
       "settings.favoriteApps[2]: missing \"url\""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.description);
    EXPECT_EQ(describe(FinderContextMenuConfiguration::decode(stored(row.change))), row.error);
    // Read in place rather than handed over, the same structure fails the same way.
    const plist::Value tree = stored(row.change);
    EXPECT_EQ(describe(FinderContextMenuConfiguration::decode(tree)), row.error);
  }
}

TEST(FinderContextMenuConfigurationTest, DecodesTolerableStructures) {
  struct Case {
    const char* description;
    Mutation change;
    FinderContextMenuConfiguration expected;
  };
  const Case cases[] = {
      {"unchanged", [](plist::Value&) {}, configuration(validRange(1, 4))},
      {"empty settings container", [](plist::Value& r) { at(r, "settings") = plist::Dictionary{}; },
       configuration({}, "en", false)},
      {"settings without favoriteApps",
       [](plist::Value& r) { erase(at(r, "settings"), "favoriteApps"); },
       configuration({}, "en", true)},
      {"settings without isEnabled", [](plist::Value& r) { erase(at(r, "settings"), "isEnabled"); },
       configuration(validRange(1, 4), "en", false)},
      {"extra keys at every level",
       [](plist::Value& r) {
         r.set("version", 2);
         at(r, "settings").set("theme", plist::Array{"dark"});
         favorite(r, 0).set("icon", plist::Data{1, 2, 3});
         favorite(r, 3).set("url2", "not a url");
       },
       configuration(validRange(1, 4))},
      {"20 stored favourites give the first 16",
       [](plist::Value& r) {
         auto& apps = *at(at(r, "settings"), "favoriteApps").array();
         for (int n = 5; n <= 20; ++n) apps.push_back(valid(n).encode());
       },
       configuration(validRange(1, 16))},
      {"unusable stored favourites are dropped, not refused",
       [](plist::Value& r) {
         at(favorite(r, 0), "url") = "https://example.com/App1.app";
         at(favorite(r, 1), "name") = "";
         at(favorite(r, 2), "url") = "file:///Applications/App3";
       },
       configuration({valid(4)})},
      {"token in small letters",
       [](plist::Value& r) { at(r, "token") = "0f8e3c2a-5b71-4d9e-a6c4-1234567890ab"; },
       configuration(validRange(1, 4))},
      {"language code kept as stored", [](plist::Value& r) { at(r, "languageCode") = " ZH_tw "; },
       configuration(validRange(1, 4), " ZH_tw ")},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.description);
    auto decoded = FinderContextMenuConfiguration::decode(stored(row.change));
    ASSERT_EQ(describe(decoded), "decoded");
    const auto& config = std::get<FinderContextMenuConfiguration>(decoded);
    EXPECT_EQ(config, row.expected);
    // Read in place rather than handed over, the same structure gives the same record.
    const plist::Value tree = stored(row.change);
    auto inPlace = FinderContextMenuConfiguration::decode(tree);
    ASSERT_EQ(describe(inPlace), "decoded");
    EXPECT_EQ(std::get<FinderContextMenuConfiguration>(inPlace), row.expected);
    // What was decoded encodes and decodes to itself.
    auto again = FinderContextMenuConfiguration::decode(config.encode());
    ASSERT_EQ(describe(again), "decoded");
    EXPECT_EQ(std::get<FinderContextMenuConfiguration>(again), config);
  }
}

}  // namespace
}  // namespace orvane
