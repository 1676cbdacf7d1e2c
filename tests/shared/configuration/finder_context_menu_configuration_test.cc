/*
 * Checks how a menu configuration turns into a property list and back, which damaged or incomplete
 * records are refused and with what message, and which are accepted with defaults. Most rows start
 * from a valid encoded record that stored() builds and a small function changes through at(),
 * erase() and favorite(). The second half compares two ways of reading stored bytes: building the
 * tree first, or decoding the bytes in place. outcome() turns either result into text and
 * pathsAgree() demands the same text from both. Its inputs are written by the library, by
 * Utf16Writer and by hand, then cut short, flipped bit by bit and damaged at random.
 */
#include "shared/configuration/finder_context_menu_configuration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/property_list.h"
#include "platform/foundation/url.h"
#include "platform/foundation/uuid.h"
#include "tests/shared/configuration/favorite_fixtures.h"
#include "tests/support/raw_binary_property_list.h"

namespace orvane {
namespace {

using testing::app;
using testing::Apps;
using testing::valid;
using testing::validRange;

// Shared by every record that configuration() makes, so two of them differ only in the arguments
// given. The expected tree and the XML sample below spell out the same text and must change with
// it.
const UUID token = *UUID::parse("0F8E3C2A-5B71-4D9E-A6C4-1234567890AB");

// The defaults are an enabled menu in English, so a row names only what it is about. The
// favourites pass through FinderContextMenuSettings, as those of a decoded record are expected to.
FinderContextMenuConfiguration configuration(Apps apps, std::string languageCode = "en",
                                             bool isEnabled = true) {
  return FinderContextMenuConfiguration(FinderContextMenuSettings(isEnabled, std::move(apps)),
                                        std::move(languageCode), token);
}

// The mutable value under key of a dictionary; fails the test when it is absent.
plist::Value& at(plist::Value& dictionary, std::string_view key) {
  // The value must be a dictionary, since the pointer is used unchecked. The result refers into
  // the dictionary itself, so assigning to it changes the record; use it before adding or removing
  // entries.
  for (auto& [k, v] : *dictionary.dictionary()) {
    if (k == key) return v;
  }
  // The failure does not stop the test, and a reference has to be returned, so the caller gets the
  // dictionary itself and a following assignment would replace all of it.
  ADD_FAILURE() << "no key " << key;
  return dictionary;
}

// Unlike at(), it accepts a key that is not there and then changes nothing, so a misspelt key
// would leave the record valid.
void erase(plist::Value& dictionary, std::string_view key) {
  std::erase_if(*dictionary.dictionary(), [&](const auto& entry) { return entry.first == key; });
}

// Counts from zero while the fixtures count from one: favorite(r, 2) is "app.3". The index is not
// checked; a record from stored() has the indexes 0 to 3.
plist::Value& favorite(plist::Value& root, std::size_t index) {
  return (*at(at(root, "settings"), "favoriteApps").array())[index];
}

// Comparing this text with "decoded" before std::get makes a failed decode report its reason,
// where std::get alone would throw.
std::string describe(const Decoded<FinderContextMenuConfiguration>& decoded) {
  if (auto* error = std::get_if<DecodingError>(&decoded)) return error->description();
  return "decoded";
}

TEST(FinderContextMenuConfigurationTest, EncodesEveryKeyInItsForm) {
  // The escaped space and the final slash in the URL must come out of encode() exactly as they
  // went in.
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
  // Collected separately, so the order of the keys is checked on its own and does not depend on
  // how two dictionaries compare.
  for (const auto& entry : *encoded.dictionary()) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"settings", "languageCode", "token"}));

  // An empty list and a false flag are written all the same.
  const plist::Value off = configuration({}, "", false).encode();
  // Decoding takes a left-out list as empty and a left-out flag as false, so omitting them would
  // read back the same. This comparison is what requires them to be written.
  EXPECT_EQ(*off.find("settings"), plist::Value(plist::Dictionary{
                                       {"isEnabled", false}, {"favoriteApps", plist::Array{}}}));
}

TEST(FinderContextMenuConfigurationTest, RoundTrips) {
  struct Case {
    const char* description;
    FinderContextMenuConfiguration config;
  };
  // Chosen for what a conversion could lose: empty and blank texts, text beyond ASCII, mixed case,
  // a host in the URL, and sixteen favourites, the number that decoding keeps of a longer list.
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
    // Has to end the test on failure, because the next line takes the record out of the result and
    // would throw if it held an error.
    ASSERT_EQ(describe(decoded), "decoded");
    EXPECT_EQ(std::get<FinderContextMenuConfiguration>(decoded), row.config);

    // Through the bytes the store keeps.
    auto bytes = plist::encodeBinary(row.config.encode());
    // encodeBinary and plist::decode each return either a result or an error, so each is checked
    // before its value is taken out.
    ASSERT_TRUE(std::holds_alternative<plist::Data>(bytes));
    auto tree = plist::decode(std::get<plist::Data>(bytes));
    ASSERT_TRUE(std::holds_alternative<plist::Value>(tree));
    auto reread = FinderContextMenuConfiguration::decode(std::get<plist::Value>(tree));
    ASSERT_EQ(describe(reread), "decoded");
    EXPECT_EQ(std::get<FinderContextMenuConfiguration>(reread), row.config);
  }
}

TEST(FinderContextMenuConfigurationTest, EqualityCoversEveryField) {
  // Each inequality below changes one thing against this record: the token, the case of the
  // language code, the order of the favourites, or the flag.
  const FinderContextMenuConfiguration base = configuration(validRange(1, 3), "zh");
  EXPECT_EQ(base, configuration(validRange(1, 3), "zh"));
  EXPECT_NE(base, FinderContextMenuConfiguration(base.settings(), "zh", UUID::random()));
  EXPECT_NE(base, configuration(validRange(1, 3), "ZH"));
  EXPECT_NE(base, configuration({valid(3), valid(2), valid(1)}, "zh"));
  EXPECT_NE(base, configuration(validRange(1, 3), "zh", false));
  // The two spellings of the accented letter are different bytes, C3 A9 against 65 CC 81, yet the
  // records compare equal. This is why outcome() is used where bytes matter.
  EXPECT_EQ(configuration({}, "caf\u00e9"), configuration({}, "cafe\u0301"));
}

using Mutation = std::function<void(plist::Value&)>;

// A valid encoded record with four favourites, changed by a row.
plist::Value stored(const Mutation& change) {
  // Encoded anew for each call, so a row cannot affect the next one, and the same change can be
  // applied twice to get two equal trees. The change may also replace the root entirely, as the
  // first refused row does.
  plist::Value root = configuration(validRange(1, 4)).encode();
  change(root);
  return root;
}

TEST(FinderContextMenuConfigurationTest, RefusesBrokenStructures) {
  // change breaks a valid record and error is the full message expected. The message starts with
  // the path to the broken value, as in settings.favoriteApps[3], except when the fault is at the
  // top level.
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
         // The value itself is kept under the other spelling, so only the key's case can cause the
         // refusal.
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
         // Four favourites are there already, so adding numbers 5 to 20 makes twenty. The one
         // broken next has index 19, beyond the sixteen a record keeps, and must still be
         // reported.
         for (int n = 5; n <= 20; ++n) apps.push_back(valid(n).encode());
         erase(apps[19], "name");
       },
       "settings.favoriteApps[19]: missing \"name\""},
      // The first failure in key order is the one reported.
      {"settings checked before token",
       [](plist::Value& r) {
         // Two faults at once. The token is removed first, but settings comes first in the record,
         // so the fault inside settings is the one expected.
         erase(r, "token");
         erase(favorite(r, 2), "url");
       },
       "settings.favoriteApps[2]: missing \"url\""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.description);
    // The tree is a temporary here, so decode may take it over. Below, a second tree is built by
    // the same change and kept constant.
    EXPECT_EQ(describe(FinderContextMenuConfiguration::decode(stored(row.change))), row.error);
    // Read in place rather than handed over, the same structure fails the same way.
    const plist::Value tree = stored(row.change);
    EXPECT_EQ(describe(FinderContextMenuConfiguration::decode(tree)), row.error);
  }
}

TEST(FinderContextMenuConfigurationTest, DecodesTolerableStructures) {
  // expected is the record after defaults and normalisation, so it can differ from what was
  // stored: without isEnabled the flag is false, and without favoriteApps the list is empty.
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
         // Unknown keys are added to the root, to settings and to two favourites, with values of
         // several kinds, one of them a text that is no URL. The expected record is the unchanged
         // one.
         r.set("version", 2);
         at(r, "settings").set("theme", plist::Array{"dark"});
         favorite(r, 0).set("icon", plist::Data{1, 2, 3});
         favorite(r, 3).set("url2", "not a url");
       },
       configuration(validRange(1, 4))},
      {"20 stored favourites give the first 16",
       [](plist::Value& r) {
         auto& apps = *at(at(r, "settings"), "favoriteApps").array();
         // Twenty complete favourites, so nothing is refused and the list is cut to the first
         // sixteen in stored order.
         for (int n = 5; n <= 20; ++n) apps.push_back(valid(n).encode());
       },
       configuration(validRange(1, 16))},
      {"unusable stored favourites are dropped, not refused",
       [](plist::Value& r) {
         // Three favourites that are well formed but unusable, each for its own reason: a web
         // address, an empty name, and a path without the .app ending. Only the fourth is left.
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

// ---------------------------------------------------------------------------------
// Decoding the stored bytes in place against decoding the tree

// Everything a decoded record holds, byte for byte, or the error's description.
std::string outcome(const Decoded<FinderContextMenuConfiguration>& decoded) {
  // Both kinds of failure, here and in throughTree(), get the same "error: " prefix, so their
  // texts can be compared directly.
  if (const auto* error = std::get_if<DecodingError>(&decoded))
    return "error: " + error->description();
  const auto& config = std::get<FinderContextMenuConfiguration>(decoded);
  // The first line reads "record: 1 [en] 0F8E..." for an enabled English record, and one line per
  // favourite follows. The brackets make empty texts and spaces at the ends visible. Text is
  // compared because == takes composed and decomposed letters as equal and would hide a difference
  // in bytes.
  std::string out = "record: " + std::to_string(config.settings().isEnabled()) + " [" +
                    config.languageCode() + "] " + config.token().uuidString();
  for (const FinderFavoriteApp& app : config.settings().favoriteApps()) {
    out += "\n  [" + app.bundleIdentifier() + "] [" + app.name() + "] [" +
           app.url().absoluteString() + "]";
  }
  return out;
}

// The outcome of plist::decode then decode of the tree.
std::string throughTree(const plist::Data& bytes) {
  // Two steps can fail here, reading the bytes as a property list and reading the tree as a
  // record. Decoding in place must give the same message for either.
  auto tree = plist::decode(bytes);
  if (auto* error = std::get_if<plist::Error>(&tree)) return "error: " + error->message;
  return outcome(FinderContextMenuConfiguration::decode(std::get<plist::Value>(tree)));
}

// Both paths give the same record, or fail with the same message.
::testing::AssertionResult pathsAgree(const plist::Data& bytes) {
  // Says only that the two agree, not that the result is right: two equal errors pass. Tests that
  // need a certain record compare outcome() with it as well.
  const std::string tree = throughTree(bytes);
  const std::string inPlace = outcome(FinderContextMenuConfiguration::decodeData(bytes));
  if (tree == inPlace) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the tree gives\n"
                                       << tree << "\nbut the bytes give\n"
                                       << inPlace;
}

plist::Data binary(const plist::Value& tree) {
  auto bytes = plist::encodeBinary(tree);
  // A failed encoding is recorded and gives empty data, so the calling test goes on instead of
  // ending in an exception.
  EXPECT_TRUE(std::holds_alternative<plist::Data>(bytes));
  return std::holds_alternative<plist::Data>(bytes) ? std::get<plist::Data>(bytes) : plist::Data{};
}

// A binary property list as other writers may make it: every string, keys included,
// stored as UTF-16 and once per reference, with two-byte references and a count
// object for every count.
class Utf16Writer {
 public:
  // Call it once per writer: the objects stay in objects_, so a second tree would be appended
  // behind the first while object 0 remained the top. The root is added first for that reason, as
  // the trailer names object 0 as the top.
  plist::Data write(const plist::Value& root) {
    add(root);
    // Appends the low size bytes of value with the highest first, as the format stores numbers:
    // put(300, 4) gives 0, 0, 1, 44. It writes to out_, so it can be used only once the file has
    // been moved there.
    const auto put = [this](std::uint64_t value, std::size_t size) {
      for (std::size_t i = size; i-- > 0;)
        out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    plist::Data file = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    for (const plist::Data& object : objects_) {
      // The position is noted before the object is appended. The header takes eight bytes, so the
      // first object is at offset 8.
      offsets.push_back(file.size());
      file.insert(file.end(), object.begin(), object.end());
    }
    out_ = std::move(file);
    // Has to be read before the offsets are appended, since the trailer must point to the start of
    // the table.
    const std::uint64_t table = out_.size();
    for (const auto offset : offsets) put(offset, 4);
    // The trailer is 32 bytes: these six zeros, one byte each for the size of an offset (4) and of
    // a reference (2), then three eight-byte numbers for the count of objects, the top object and
    // the table's position.
    out_.insert(out_.end(), 6, 0);
    out_.push_back(4);
    out_.push_back(2);
    put(objects_.size(), 8);
    put(0, 8);
    put(table, 8);
    return out_;
  }

 private:
  static void marker(plist::Data& object, std::uint8_t type, std::size_t count) {
    // The low four bits set to 15 say that the count follows as an integer object, and 0x11 starts
    // a two-byte one. A dictionary with three entries begins DF 11 00 03, where a compact writer
    // would use the single byte D3. Counts up to 65,535 fit.
    object.push_back(static_cast<std::uint8_t>(type | 0x0F));
    object.push_back(0x11);
    object.push_back(static_cast<std::uint8_t>(count >> 8));
    object.push_back(static_cast<std::uint8_t>(count));
  }
  static void ref(plist::Data& object, std::size_t index) {
    // Two bytes with the higher first, which must match the reference size of 2 given in the
    // trailer.
    object.push_back(static_cast<std::uint8_t>(index >> 8));
    object.push_back(static_cast<std::uint8_t>(index));
  }
  std::size_t addText(const std::string& text) {
    std::u16string units;
    for (std::size_t i = 0; i < text.size();) {
      const auto lead = static_cast<unsigned char>(text[i]);
      // The first byte of a UTF-8 sequence tells its length. The text must be well-formed UTF-8,
      // since the bytes that follow are not checked.
      const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      // The shift leaves the data bits of the first byte, for example 0x1F for two bytes. For C3
      // A9 that gives 3, and the next line makes (3 << 6) | 0x29 = 0xE9.
      char32_t point = length == 1 ? lead : lead & (0x7F >> length);
      for (std::size_t k = 1; k < length; ++k) point = (point << 6) | (text[i + k] & 0x3F);
      i += length;
      // Points above 0xFFFF need two units. For U+1F600 the remainder is 0xF600: its upper bits,
      // 0x3D, give D83D and its lower ten bits, 0x200, give DE00.
      if (point >= 0x10000) {
        units += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
        units += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
      } else {
        units += static_cast<char16_t>(point);
      }
    }
    plist::Data object;
    // The count is in UTF-16 units, not bytes or characters, so a character stored as a pair
    // counts as two.
    marker(object, 0x60, units.size());
    for (const char16_t unit : units) {
      object.push_back(static_cast<std::uint8_t>(unit >> 8));
      object.push_back(static_cast<std::uint8_t>(unit));
    }
    // Added without looking for an equal text, so a key used by every favourite gets an object for
    // each use.
    objects_.push_back(std::move(object));
    return objects_.size() - 1;
  }
  std::size_t add(const plist::Value& value) {
    if (const auto* text = value.string()) return addText(*text);
    const std::size_t index = objects_.size();
    // Reserves the place before the children are added, so the root gets index 0. The contents are
    // built in a separate variable, because adding children can move the elements of objects_ and
    // would leave a reference into it dangling.
    objects_.emplace_back();
    plist::Data object;
    if (const auto* entries = value.dictionary()) {
      marker(object, 0xD0, entries->size());
      std::vector<std::size_t> keys, values;
      for (const auto& [key, item] : *entries) keys.push_back(addText(key));
      for (const auto& [key, item] : *entries) values.push_back(add(item));
      // The format wants all key references first and then all values in the same order, so the
      // indexes are collected before any is written.
      for (const auto k : keys) ref(object, k);
      for (const auto v : values) ref(object, v);
    } else if (const auto* items = value.array()) {
      marker(object, 0xA0, items->size());
      std::vector<std::size_t> elements;
      for (const auto& item : *items) elements.push_back(add(item));
      for (const auto e : elements) ref(object, e);
    } else if (const auto* flag = value.boolean()) {
      object.push_back(*flag ? 0x09 : 0x08);
    } else if (const auto* number = value.integer()) {
      // 0x13 announces an integer of eight bytes, written from the highest to the lowest.
      object.push_back(0x13);
      for (int i = 7; i >= 0; --i) object.push_back(static_cast<std::uint8_t>(*number >> (8 * i)));
    } else if (const auto* data = value.data()) {
      marker(object, 0x40, data->size());
      object.insert(object.end(), data->begin(), data->end());
    } else {
      // Any other kind is written as the real number zero, whatever it holds. The trees from
      // recordTrees() contain no such value.
      object.push_back(0x23);
      object.insert(object.end(), 8, 0);
    }
    objects_[index] = std::move(object);
    return index;
  }

  // The encoded objects without their offsets. An object's place in this list is the number by
  // which others refer to it.
  std::vector<plist::Data> objects_;
  plist::Data out_;
};

// Records the tests above decode or refuse, and records with texts of every kind.
std::vector<std::pair<std::string, plist::Value>> recordTrees() {
  // The names only label failures, but the position of the fourth row matters: it is picked by
  // index below and extended, so a row inserted before it would shift that.
  std::vector<std::pair<std::string, plist::Value>> trees = {
      {"16 favourites", configuration(validRange(1, 16)).encode()},
      {"20 favourites", stored([](plist::Value& r) {
         auto& apps = *at(at(r, "settings"), "favoriteApps").array();
         for (int n = 5; n <= 20; ++n) apps.push_back(valid(n).encode());
       })},
      {"texts beyond ASCII",
       configuration({app("com.例子.编辑器", "编辑器 😀", "file:///Applications/%E7%BC%96.app"),
                      app("org.ünïcode", "Çafé", "file:///Applications/C.app/")},
                     "zh-Hans")
           .encode()},
      {"one identifier twice, and composed and decomposed",
       configuration({valid(1), valid(2)}).encode()},
      {"switched off, no favourites", configuration({}, "", false).encode()},
      {"extra keys", stored([](plist::Value& r) {
         r.set("version", 2);
         favorite(r, 0).set("icon", plist::Data{1, 2, 3});
       })},
      {"unusable favourites", stored([](plist::Value& r) {
         at(favorite(r, 0), "url") = "https://example.com/App1.app";
         at(favorite(r, 1), "name") = "";
         at(favorite(r, 2), "url") = "file:///Applications/App3";
       })},
      {"a top level that is an array", plist::Array{configuration({valid(1)}).encode()}},
      {"no settings", stored([](plist::Value& r) { erase(r, "settings"); })},
      {"no token", stored([](plist::Value& r) { erase(r, "token"); })},
      {"no name", stored([](plist::Value& r) { erase(favorite(r, 3), "name"); })},
      {"isEnabled a text",
       stored([](plist::Value& r) { at(at(r, "settings"), "isEnabled") = "YES"; })},
      {"favoriteApps a dictionary", stored([](plist::Value& r) {
         at(at(r, "settings"), "favoriteApps") = plist::Dictionary{};
       })},
      {"a favourite that is a text", stored([](plist::Value& r) { favorite(r, 2) = "app.3"; })},
      {"name as data",
       stored([](plist::Value& r) { at(favorite(r, 0), "name") = plist::Data{0x41}; })},
      {"url not a URL",
       stored([](plist::Value& r) { at(favorite(r, 0), "url") = "file:///A B.app"; })},
      {"languageCode a number", stored([](plist::Value& r) { at(r, "languageCode") = 3; })},
      {"token not a UUID", stored([](plist::Value& r) { at(r, "token") = "not-a-uuid"; })},
      {"token in small letters",
       stored([](plist::Value& r) { at(r, "token") = "0f8e3c2a-5b71-4d9e-a6c4-1234567890ab"; })},
  };
  // Composed and decomposed forms of one identifier, and an identifier twice.
  plist::Value& duplicates = trees[3].second;
  auto& apps = *at(at(duplicates, "settings"), "favoriteApps").array();
  // Added to the encoded tree and not passed to configuration(), so the duplicates reach the
  // decoders whatever the settings do with a list. The row then holds app.1, app.2, the two
  // spellings of one identifier, and app.1 again.
  apps.push_back(app("caf\u00e9", "Composed", "file:///Applications/A.app").encode());
  apps.push_back(app("cafe\u0301", "Decomposed", "file:///Applications/B.app").encode());
  apps.push_back(valid(1).encode());
  return trees;
}

TEST(FinderContextMenuConfigurationTest, StoredBytesDecodeInPlaceAsThroughTheTree) {
  for (const auto& [name, tree] : recordTrees()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(pathsAgree(binary(tree))) << "as written";
    // A new writer for each tree, since a writer keeps the objects of what it has written.
    EXPECT_TRUE(pathsAgree(Utf16Writer().write(tree))) << "every string in UTF-16";
  }
  // The first row decodes, in both forms, to the record itself.
  const plist::Data real = binary(configuration(validRange(1, 16)).encode());
  // Agreement alone would also hold if both ways failed alike, so a real record is compared with
  // the values it was made from.
  EXPECT_EQ(outcome(FinderContextMenuConfiguration::decodeData(real)),
            outcome(configuration(validRange(1, 16))));
  EXPECT_EQ(outcome(FinderContextMenuConfiguration::decodeData(
                Utf16Writer().write(configuration(validRange(1, 16)).encode()))),
            outcome(configuration(validRange(1, 16))));

  // Other forms go through the tree.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
      "<key>settings</key><dict><key>isEnabled</key><true/></dict>"
      "<key>languageCode</key><string>en</string>"
      "<key>token</key><string>0F8E3C2A-5B71-4D9E-A6C4-1234567890AB</string></dict></plist>";
  const plist::Data xmlBytes(xml.begin(), xml.end());
  EXPECT_EQ(outcome(FinderContextMenuConfiguration::decodeData(xmlBytes)),
            outcome(configuration({}, "en", true)));
  // Empty input, an unfamiliar version, a header cut short, the old text format and an empty XML
  // list. Only agreement is asked for, whether the result is a record or an error.
  for (const std::string other : {"", "bplist01", "bplist", "{ settings = {}; }", "<plist/>"}) {
    EXPECT_TRUE(pathsAgree(plist::Data(other.begin(), other.end()))) << other;
  }
}

// A file of the given objects, one-byte offsets and references unless told.
plist::Data rawFile(std::vector<plist::Data> objects, std::uint8_t offsetSize = 1) {
  // Offsets need as many bytes as the file's length demands: one byte reaches 255, two reach
  // 65,535, so the row with 100,000 references asks for four. References stay one byte, so the
  // objects in the rows can name each other by plain numbers.
  return testing::RawBinaryPropertyList{std::move(objects), offsetSize}.bytes();
}

TEST(FinderContextMenuConfigurationTest, DamagedStoredBytesFailAsThroughTheTree) {
  // Hides the UUID of the same name for this test; here the token is needed as characters to put
  // into an object.
  const std::string token = "0F8E3C2A-5B71-4D9E-A6C4-1234567890AB";
  const auto text = [](std::string_view value) {
    // The length sits in the low four bits, where 15 means that a count follows, so this form is
    // for texts of at most 14 characters. The 36 characters of the token and longer keys need the
    // form with a separate count.
    plist::Data object{static_cast<std::uint8_t>(0x50 | value.size())};
    object.insert(object.end(), value.begin(), value.end());
    return object;
  };
  plist::Data tokenObject{0x5F, 0x10, 36};
  tokenObject.insert(tokenObject.end(), token.begin(), token.end());
  // {settings: {favoriteApps: <object 7>}, languageCode: "en", token: ...}, with
  // object 7 as a row gives it.
  const auto record = [&](plist::Data apps, std::vector<plist::Data> more = {}) {
    // The objects are numbered by position. Object 0 is the root with keys 1 to 3 and values 4 to
    // 6, and object 4 is settings, whose single key is object 8 and whose value is object 7.
    // Inserting an object would shift these numbers.
    std::vector<plist::Data> objects = {
        {0xD3, 1, 2, 3, 4, 5, 6},
        text("settings"),
        text("languageCode"),
        text("token"),
        {0xD1, 8, 7},
        text("en"),
        tokenObject,
        std::move(apps),
        {0x5C, 'f', 'a', 'v', 'o', 'r', 'i', 't', 'e', 'A', 'p', 'p', 's'}};
    // The extra objects start at number 9, which is the number the rows use to refer to the first
    // of them.
    objects.insert(objects.end(), more.begin(), more.end());
    return objects;
  };
  // Shows first that the hand-made record decodes when object 7 is an empty array, so a failure in
  // a row comes from that row's change. There is no isEnabled, hence false.
  ASSERT_EQ(outcome(FinderContextMenuConfiguration::decodeData(rawFile(record({0xA0})))),
            outcome(configuration({}, "en", false)));

  // Each favourite is the dictionary at object 9 ({name: "x"}, missing the rest).
  const std::vector<plist::Data> favourite = {{0xD1, 10, 11}, text("name"), text("x")};
  // 0x11 starts a two-byte count, and 0x2710 is 10,000. One small dictionary is thus listed ten
  // thousand times in a file of little more than that many bytes.
  plist::Data manyRefs{0xAF, 0x11, 0x27, 0x10};  // 10,000 references to object 9
  manyRefs.insert(manyRefs.end(), 10000, 9);
  // 0x12 starts a four-byte count, and 0x000186A0 is 100,000. Object 9 is here the single byte
  // 0x09, true, and so not a favourite at all.
  plist::Data amplifying{0xAF, 0x12, 0x00, 0x01, 0x86, 0xA0};  // 100,000 to `true`
  amplifying.insert(amplifying.end(), 100000, 9);

  // The rows ask only that both ways agree, so no message is spelled out. Several break object 7
  // alone: A9 followed by one byte claims nine references, and A1 60 names object 60 in a file
  // whose objects end at 8.
  const struct {
    const char* why;
    plist::Data bytes;
  } cases[] = {
      {"settings that holds itself", rawFile([&] {
         auto objects = record({0xA0});
         // Object 4 is settings itself, so its favoriteApps leads back to the dictionary being
         // read. Decoding has to end all the same.
         objects[4] = {0xD1, 8, 4};
         return objects;
       }())},
      {"favoriteApps that holds itself", rawFile(record({0xA1, 7}))},
      {"a key twice", rawFile([&] {
         auto objects = record({0xA0});
         // The third key now repeats object 2, languageCode, in place of the token. The record has
         // one key twice and lacks another, and both ways must settle on the same complaint.
         objects[0] = {0xD3, 1, 2, 2, 4, 5, 5};
         return objects;
       }())},
      {"a key twice, as ASCII and UTF-16",
       rawFile(record(
           {0xA1, 12},
           {{0x63, 0, 'u', 0, 'r', 0, 'l'}, text("url"), text("x"), {0xD2, 9, 10, 11, 11}}))},
      {"oversized count",
       rawFile(record({0xAF, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}))},
      {"a count that reads past its references", rawFile(record({0xA9, 9}))},
      {"reference to a missing object", rawFile(record({0xA1, 60}))},
      {"unsupported kind in a favourite", rawFile(record({0xA1, 9}, {{0x80, 0x01}}))},
      {"a shared favourite, referenced 10,000 times", rawFile(record(manyRefs, favourite), 2)},
      {"the amplifying file", rawFile(record(amplifying, {{0x09}}), 4)},
  };
  for (const auto& [why, bytes] : cases) EXPECT_TRUE(pathsAgree(bytes)) << why;

  // Favourites whose keys lie in other entries, or in other objects (one of them in
  // UTF-16), after the first: found as the tree finds them.
  const auto longText = [](std::string_view value) {
    // One byte for the count allows up to 255 characters. bundleIdentifier has 16, too many for
    // the short form.
    plist::Data object{0x5F, 0x10, static_cast<std::uint8_t>(value.size())};
    object.insert(object.end(), value.begin(), value.end());
    return object;
  };
  // The favourites are objects 9, 16, 20 and 27. The second lists its keys in another order, the
  // third has key objects of its own with name in UTF-16, and the fourth shares the first one's
  // keys. The fourth also repeats the identifier e.f of the third, with the first one's name and
  // URL, and the expected record leaves it out.
  const plist::Data mixed =
      rawFile(record({0xA4, 9, 16, 20, 27}, {{0xD3, 10, 11, 12, 13, 14, 15},
                                             longText("bundleIdentifier"),
                                             text("name"),
                                             text("url"),
                                             text("a.b"),
                                             text("A"),
                                             text("file:///A.app"),
                                             {0xD3, 12, 10, 11, 19, 17, 18},
                                             text("c.d"),
                                             text("C"),
                                             text("file:///C.app"),
                                             {0xD3, 21, 22, 23, 24, 25, 26},
                                             longText("bundleIdentifier"),
                                             {0x64, 0, 'n', 0, 'a', 0, 'm', 0, 'e'},
                                             text("url"),
                                             text("e.f"),
                                             text("E"),
                                             text("file:///E.app"),
                                             {0xD3, 10, 11, 12, 24, 14, 15}}));
  EXPECT_TRUE(pathsAgree(mixed));
  EXPECT_EQ(
      outcome(FinderContextMenuConfiguration::decodeData(mixed)),
      outcome(configuration({app("a.b", "A", "file:///A.app"), app("c.d", "C", "file:///C.app"),
                             app("e.f", "E", "file:///E.app")},
                            "en", false)));

  // Every truncation and every one-bit flip of a real record, and random damage.
  const plist::Data real = binary(configuration(validRange(1, 16)).encode());
  // Starts with no bytes and stops one short of the whole. The trailer is found from the end of
  // the file, so each cut makes other bytes stand in its place.
  for (std::size_t size = 0; size < real.size(); ++size) {
    EXPECT_TRUE(
        pathsAgree(plist::Data(real.begin(), real.begin() + static_cast<std::ptrdiff_t>(size))))
        << "truncated to " << size;
  }
  // The second file is kept to four favourites but has the wide forms: UTF-16 texts, separate
  // counts and two-byte references. Flips there reach parts that the library's own output may not
  // contain.
  for (const plist::Data& whole :
       {real, Utf16Writer().write(configuration(validRange(1, 4)).encode())}) {
    for (std::size_t bit = 0; bit < 8 * whole.size(); ++bit) {
      plist::Data flipped = whole;
      // The byte is bit / 8 and the mask counts from its lowest bit: bit 11 is mask 0x08 in byte
      // 1. Each round starts from a fresh copy, so exactly one bit differs.
      flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      EXPECT_TRUE(pathsAgree(flipped)) << "bit " << bit << " flipped";
    }
  }
  // The fixed seed gives the same sequence on each run, so the case number in a failure is enough
  // to find the damage again.
  std::mt19937_64 rng(11);
  for (int i = 0; i < 3000; ++i) {
    plist::Data damaged = real;
    // One to six bytes are overwritten. The same place can be drawn twice or given the value it
    // had, so some cases change fewer bytes.
    for (int n = 1 + static_cast<int>(rng() % 6); n > 0; --n) {
      damaged[rng() % damaged.size()] = static_cast<std::uint8_t>(rng());
    }
    EXPECT_TRUE(pathsAgree(damaged)) << "case " << i;
  }
}

}  // namespace
}  // namespace orvane
