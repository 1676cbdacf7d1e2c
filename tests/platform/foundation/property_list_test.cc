/*
 * Checks the property list reader and writer against libplist, and against files assembled byte by
 * byte, many of them broken. Trees are written by one side, read by the other and compared as
 * values. decodesTo and refused give the verdicts: both run decode and then viewAgrees, which
 * holds BinaryView to the same acceptance and the same error message for binary input. XML goes
 * through the same two helpers, but there the view comparison passes at once.
 */
#include "platform/foundation/property_list.h"

#include <plist/plist.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/binary_property_list_view.h"
#include "tests/support/raw_binary_property_list.h"

namespace orvane::plist {
namespace {

using namespace std::string_literals;

// ---------------------------------------------------------------------------------
// libplist as the oracle: conversions between its trees and ours.

using LibplistTree = std::unique_ptr<void, decltype(&plist_free)>;

// The caller owns the returned tree. An item added to a dictionary or an array passes to that
// parent, so freeing the root, as LibplistTree does, frees everything.
plist_t toLibplist(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::dictionary: {
      plist_t dictionary = plist_new_dict();
      for (const auto& [key, item] : *value.dictionary()) {
        plist_dict_set_item(dictionary, key.c_str(), toLibplist(item));
      }
      return dictionary;
    }
    case Value::Kind::array: {
      plist_t array = plist_new_array();
      for (const auto& item : *value.array()) plist_array_append_item(array, toLibplist(item));
      return array;
    }
    case Value::Kind::string:
      // plist_new_string reads up to the first NUL, so a text holding one would be cut short. The
      // trees converted here contain none.
      return plist_new_string(value.string()->c_str());
    case Value::Kind::boolean:
      return plist_new_bool(*value.boolean());
    case Value::Kind::integer:
      // A negative number travels as its bit pattern: -1 becomes 2^64 - 1, and the cast in
      // fromLibplist turns the same bits back into -1.
      return plist_new_uint(static_cast<std::uint64_t>(*value.integer()));
    case Value::Kind::real:
      return plist_new_real(*value.real());
    case Value::Kind::data:
      return plist_new_data(reinterpret_cast<const char*>(value.data()->data()),
                            value.data()->size());
    case Value::Kind::date: {
      // floor rather than truncation keeps the fraction from going negative: -1.25 becomes -2
      // seconds plus 750,000 microseconds.
      const double seconds = std::floor(value.date()->secondsSinceReferenceDate);
      const double fraction = value.date()->secondsSinceReferenceDate - seconds;
      return plist_new_date(static_cast<std::int32_t>(seconds),
                            static_cast<std::int32_t>(fraction * 1e6));
    }
  }
  return nullptr;
}

// libplist hands dates back as seconds truncated towards zero plus unsigned
// microseconds, so the trees used here keep dates out of (-1, 0).
Value fromLibplist(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
      Dictionary entries;
      plist_dict_iter iterator = nullptr;
      plist_dict_new_iter(node, &iterator);
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator, &key, &item);
        // A null item marks the end of the dictionary. The key and the iterator are allocated for
        // the caller, so each key is freed once its entry is stored, and the iterator after the
        // loop.
        if (item == nullptr) break;
        entries.emplace_back(key, fromLibplist(item));
        std::free(key);
      }
      std::free(iterator);
      return Value(std::move(entries));
    }
    case PLIST_ARRAY: {
      Array items;
      for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) {
        items.push_back(fromLibplist(plist_array_get_item(node, i)));
      }
      return Value(std::move(items));
    }
    case PLIST_STRING: {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      // The length is passed on explicitly, so a text is not cut at a NUL inside it.
      return Value(std::string(text, length));
    }
    case PLIST_BOOLEAN: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return Value(value != 0);
    }
    case PLIST_UINT: {
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return Value(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return Value(value);
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
      return Value(Data(bytes, bytes + length));
    }
    case PLIST_DATE: {
      std::int32_t seconds = 0;
      std::int32_t microseconds = 0;
      plist_get_date_val(node, &seconds, &microseconds);
      const double fraction = microseconds / 1e6;
      // The fraction moves away from zero on either side: -1 and 250,000 give -1.25. For -0.25 the
      // seconds would be 0 and the sign lost, which is why such dates are kept out.
      return Value(Date{seconds < 0 ? seconds - fraction : seconds + fraction});
    }
    default:
      // A node of a kind that Value lacks fails the test, so it cannot pass for an ordinary value.
      ADD_FAILURE() << "unexpected libplist node type " << plist_get_node_type(node);
      return Value();
  }
}

std::optional<Value> libplistReads(const Data& bytes) {
  plist_t root = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::uint32_t>(bytes.size()), &root);
  // A null root is how libplist shows that it refused the bytes; fromLibplist copies everything
  // out before owner frees the tree.
  if (root == nullptr) return std::nullopt;
  const LibplistTree owner(root, &plist_free);
  return fromLibplist(root);
}

Data libplistWrites(const Value& value, bool xml = false) {
  const LibplistTree tree(toLibplist(value), &plist_free);
  char* bytes = nullptr;
  std::uint32_t length = 0;
  if (xml) {
    plist_to_xml(tree.get(), &bytes, &length);
  } else {
    plist_to_bin(tree.get(), &bytes, &length);
  }
  Data out(bytes, bytes + length);
  std::free(bytes);  // libplist 2.2 has no plist_mem_free
  return out;
}

Data bytesOf(std::string_view text) { return Data(text.begin(), text.end()); }

Data encoded(const Value& value) {
  auto result = encodeBinary(value);
  if (const auto* error = std::get_if<Error>(&result)) {
    ADD_FAILURE() << "encoding failed: " << error->message;
    // An ASSERT would need a void function, so the failure is recorded and empty data returned,
    // which decode refuses in turn.
    return {};
  }
  return std::get<Data>(std::move(result));
}

// Whether BinaryView::open has the outcome of decode for bytes that begin with
// "bplist": it opens what decode reads, and refuses the rest with the same message.
::testing::AssertionResult viewAgrees(const Data& bytes,
                                      const std::variant<Value, Error>& decoded) {
  // Only the first six bytes are compared, so a file with another version, such as "bplist01",
  // still has to be refused alike by both readers. XML and anything shorter than six bytes pass
  // here unexamined.
  if (bytes.size() < 6 || std::memcmp(bytes.data(), "bplist", 6) != 0) {
    return ::testing::AssertionSuccess();
  }
  const auto view = BinaryView::open(bytes);
  const auto* viewError = std::get_if<Error>(&view);
  const auto* error = std::get_if<Error>(&decoded);
  // True when exactly one of the two reports an error.
  if ((viewError == nullptr) != (error == nullptr)) {
    return ::testing::AssertionFailure() << "the view " << (viewError ? "refuses" : "opens")
                                         << " what decode " << (error ? "refuses" : "reads");
  }
  // Equal messages matter as well as equal outcomes: a view that refuses a file for another reason
  // than decode fails here.
  if (error && error->message != viewError->message) {
    return ::testing::AssertionFailure()
           << "decode says \"" << error->message << "\", the view \"" << viewError->message << "\"";
  }
  return ::testing::AssertionSuccess();
}

// The decoded value, or a failure naming the error. The view must agree.
::testing::AssertionResult decodesTo(const Data& bytes, const Value& expected) {
  const auto result = decode(bytes);
  // The view is compared before the tree, so a disagreement is reported even where decode itself
  // gives what was expected.
  if (auto agrees = viewAgrees(bytes, result); !agrees) return agrees;
  if (const auto* error = std::get_if<Error>(&result)) {
    return ::testing::AssertionFailure() << "decoding failed: " << error->message;
  }
  if (!(std::get<Value>(result) == expected)) {
    return ::testing::AssertionFailure() << "decoded a different tree";
  }
  return ::testing::AssertionSuccess();
}

// Whether decode refuses bytes; the view must refuse them alike.
bool refused(const Data& bytes) {
  const auto result = decode(bytes);
  // A disagreement is recorded as a failure of its own; the return value speaks only of decode, so
  // a test can fail here although its own check passes.
  EXPECT_TRUE(viewAgrees(bytes, result));
  return std::holds_alternative<Error>(result);
}

Value nested(std::size_t containers, bool dictionaries) {
  // The innermost empty array counts as one container: nested(1, true) is just [], and nested(3,
  // true) is {k: {k: []}}.
  Value value = Array{};
  for (std::size_t i = 1; i < containers; ++i) {
    // Moved in, not listed: an initialiser list would copy the whole tree each time.
    if (dictionaries) {
      Dictionary outer;
      outer.emplace_back("k", std::move(value));
      value = Value(std::move(outer));
    } else {
      Array outer;
      outer.push_back(std::move(value));
      value = Value(std::move(outer));
    }
  }
  return value;
}

// Every entry has the same three keys with its own values, and the names alternate between ASCII
// and Chinese, so a file made from it has repeated keys and both string encodings.
Value favourites(std::size_t count) {
  Array apps;
  for (std::size_t i = 0; i < count; ++i) {
    apps.push_back(Dictionary{
        {"bundleIdentifier", "com.example.app" + std::to_string(i)},
        {"name", i % 2 == 0 ? "Editor " + std::to_string(i) : "编辑器 " + std::to_string(i)},
        {"url", "file:///Applications/App%20" + std::to_string(i) + ".app/"},
    });
  }
  return Dictionary{
      {"settings", Dictionary{{"isEnabled", true}, {"favoriteApps", std::move(apps)}}},
      {"languageCode", "zh-Hans"},
      {"token", "01234567-89AB-CDEF-FEDC-BA9876543210"},
  };
}

struct TreeCase {
  const char* name;
  Value value;
};

// Many entries sit on steps of the format. Fifteen characters is the first length that does not
// fit the marker's low four bits, 256 and 65536 are the first integers to need two and four bytes,
// and 300 keys with 300 values pass the 256 objects that one-byte references can reach. The last
// two trees are exactly at the nesting limit.
std::vector<TreeCase> treeCases() {
  Dictionary many;
  for (int i = 0; i < 300; ++i) many.emplace_back("key" + std::to_string(i), i);
  return {
      {"empty dictionary", Dictionary{}},
      {"empty array", Array{}},
      {"empty string", ""},
      {"ASCII string", "Copy File Path"},
      {"Chinese string", "拷贝文件路径"},
      {"string outside the BMP", "a😀b𝄞"},
      {"string of 15 characters", "abcdefghijklmno"},
      {"string of 200 characters", std::string(200, 'x')},
      {"Latin string of 20 characters", "éééééééééééééééééééé"},
      {"true", true},
      {"false", false},
      {"integer 0", 0},
      {"integer 255", 255},
      {"integer 256", 256},
      {"integer 65536", 65536},
      {"integer 2^32", std::int64_t{1} << 32},
      {"integer max", std::numeric_limits<std::int64_t>::max()},
      {"integer -1", -1},
      {"integer min", std::numeric_limits<std::int64_t>::min()},
      {"real", 0.1},
      {"negative real", -2.25},
      {"huge real", 1e300},
      {"date", Date{599529600.5}},
      {"date before 2001", Date{-978307200.0}},
      {"empty data", Data{}},
      {"data", Data{0, 1, 2, 0xFF}},
      {"data of 70000 bytes (wide offsets)", Data(70000, 0xAB)},
      {"300 keys (two-byte references)", Value(std::move(many))},
      {"shared strings", Array{"same", "same", Dictionary{{"same", "same"}}}},
      {"configuration of 16 favourites", favourites(16)},
      {"mixed", Dictionary{{"a", Array{1, 2.5, "x", Data{7}, Date{3.0}, false, Dictionary{}}},
                           {"ключ", Dictionary{{"", Array{Array{}}}}}}},
      {"512 nested arrays", nested(512, false)},
      {"512 nested dictionaries", nested(512, true)},
  };
}

// Random trees in what both libraries keep exactly: dates at quarter seconds outside
// (-1, 0) and inside libplist's 32-bit seconds; with wholeSeconds, dates as XML keeps them.
class RandomTrees {
 public:
  // The caller fixes the seed, so a run repeats the same trees and the index in a failure's trace
  // names the same one again.
  explicit RandomTrees(std::uint64_t seed) : rng_(seed) {}

  // The root is forced to be a container, because a lone leaf would exercise little.
  Value tree(bool wholeSeconds) { return value(0, wholeSeconds, true); }

 private:
  std::string text() {
    // The pieces take one to four bytes in UTF-8, and "😀" takes two units in UTF-16. "&<>" makes
    // an XML writer escape.
    static const char* const pieces[] = {"a", "Z", "0", " ", "/", "é", "中", "😀", "\t", "&<>"};
    std::string out;
    const int length = pick(0, 20);
    for (int i = 0; i < length; ++i) out += pieces[pick(0, std::size(pieces) - 1)];
    return out;
  }

  Value value(int depth, bool wholeSeconds, bool container) {
    // Containers are drawn only above depth 4, so a tree has at most four levels of them and ends.
    // Strings and dates own two case labels each and so come up twice as often as the other
    // leaves.
    const int kind = container ? pick(8, 9) : pick(0, depth < 4 ? 9 : 7);
    switch (kind) {
      case 0:
      case 1:
        return Value(text());
      case 2:
        return Value(pick(0, 1) == 1);
      case 3:
        // Half of the integers use all 64 bits. The rest lie within 70,000 of zero, on both sides
        // of the one-byte and two-byte limits.
        return Value(pick(0, 1) == 1 ? static_cast<std::int64_t>(rng_())
                                     : static_cast<std::int64_t>(pick(-70000, 70000)));
      case 4:
        // Scaling by a power of two spreads the magnitudes over a wide range, tiny to huge, and
        // never gives an infinity or a NaN.
        return Value(
            std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng_), pick(-60, 60)));
      case 5: {
        Data bytes(static_cast<std::size_t>(pick(0, 40)));
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(rng_());
        return Value(std::move(bytes));
      }
      case 6:
      case 7: {
        // Two billion seconds fit in 32 signed bits. They also keep the dates within about 1937 to
        // 2064, inside the years that the XML tests below expect to be readable.
        double seconds = pick(-2'000'000'000, 2'000'000'000);
        // Quarters are exact both in binary and in microseconds, so the cast to an integer in
        // toLibplist loses nothing.
        if (!wholeSeconds) seconds += pick(0, 3) / 4.0;
        // -1 plus a quarter gives -0.75, which falls in the range that libplist returns without
        // its sign.
        if (seconds > -1 && seconds < 0) seconds = 0;
        return Value(Date{seconds});
      }
      case 8: {
        Dictionary entries;
        std::set<std::string> keys;
        const int count = pick(0, 6);
        for (int i = 0; i < count; ++i) {
          std::string key = text();
          // text() can repeat itself, the empty text above all. A second entry under one key would
          // make a file that decode refuses, so only the first is kept.
          if (keys.insert(key).second) {
            entries.emplace_back(std::move(key), value(depth + 1, wholeSeconds, false));
          }
        }
        return Value(std::move(entries));
      }
      default: {
        Array items;
        const int count = pick(0, 6);
        for (int i = 0; i < count; ++i) items.push_back(value(depth + 1, wholeSeconds, false));
        return Value(std::move(items));
      }
    }
  }

  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  // Takes the size_t that std::size yields, so callers need no cast.
  int pick(int low, std::size_t high) { return pick(low, static_cast<int>(high)); }

  std::mt19937_64 rng_;
};

// ---------------------------------------------------------------------------------
// Values

TEST(PropertyListValueTest, SetReplacesInPlaceOrAppendsAndFindUsesExactKeys) {
  Value value = Dictionary{{"a", 1}, {"b", 2}};
  value.set("a", "x");
  value.set("c", 3);
  EXPECT_EQ(*value.dictionary(), (Dictionary{{"a", "x"}, {"b", 2}, {"c", 3}}));
  ASSERT_NE(value.find("b"), nullptr);
  EXPECT_EQ(*value.find("b"), Value(2));
  EXPECT_EQ(value.find("B"), nullptr);

  Value array = Array{1};
  // On a value that is not a dictionary, set changes nothing and find returns null; neither turns
  // the array into a dictionary.
  array.set("a", 1);
  EXPECT_EQ(array, Value(Array{1}));
  EXPECT_EQ(array.find("a"), nullptr);
}

TEST(PropertyListValueTest, EqualityIgnoresKeyOrderButNotKindsOrElementOrder) {
  EXPECT_EQ(Value(Dictionary{{"a", 1}, {"b", Array{1, 2}}}),
            Value(Dictionary{{"b", Array{1, 2}}, {"a", 1}}));
  // A dictionary whose entries all occur in the other is still unequal when the counts differ, and
  // an equal count does not help when a key differs.
  EXPECT_NE(Value(Dictionary{{"a", 1}}), Value(Dictionary{{"a", 1}, {"b", 1}}));
  EXPECT_NE(Value(Dictionary{{"a", 1}, {"b", 2}}), Value(Dictionary{{"a", 1}, {"c", 2}}));
  EXPECT_NE(Value(Array{1, 2}), Value(Array{2, 1}));
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_NE(Value(1), Value(true));
  EXPECT_NE(Value(Date{1}), Value(1.0));
  EXPECT_NE(Value("a"), Value(Data{'a'}));
}

TEST(PropertyListValueTest, DataCopiesAreIndependentAndCompareByTheirBytes) {
  Value original = Data{1, 2, 3};
  const Value copy = original;
  // Replacing the original after the copy was made would show through if the two still shared one
  // buffer.
  original = Data{4};
  EXPECT_EQ(*copy.data(), (Data{1, 2, 3}));
  EXPECT_EQ(copy, Value(Data{1, 2, 3}));
  EXPECT_NE(copy, Value(Data{1, 2}));
  EXPECT_NE(copy, original);
}

// ---------------------------------------------------------------------------------
// Binary: our writer and reader against libplist

TEST(BinaryPropertyListTest, TableOfTreesRoundTripsAndAgreesWithLibplist) {
  for (const auto& [name, tree] : treeCases()) {
    SCOPED_TRACE(name);
    const Data ours = encoded(tree);
    // Guards the range of eight bytes taken below from an encoding that failed and came back
    // empty.
    ASSERT_GE(ours.size(), 8u);
    EXPECT_EQ(std::string(ours.begin(), ours.begin() + 8), "bplist00");
    // Reading back our own file cannot show a mistake that writer and reader share. The two checks
    // with libplist, one for each direction, can.
    EXPECT_TRUE(decodesTo(ours, tree));
    const auto theirs = libplistReads(ours);
    ASSERT_TRUE(theirs.has_value()) << "libplist refused our file";
    EXPECT_EQ(*theirs, tree) << "libplist read another tree";
    EXPECT_TRUE(decodesTo(libplistWrites(tree), tree)) << "reading libplist's file";
  }
}

TEST(BinaryPropertyListTest, RandomTreesAgreeWithLibplist) {
  RandomTrees random(20240611);
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE("random tree " + std::to_string(i));
    // Passing false allows dates with quarter seconds, which the binary format keeps as doubles.
    const Value tree = random.tree(false);
    const Data ours = encoded(tree);
    EXPECT_TRUE(decodesTo(ours, tree));
    const auto theirs = libplistReads(ours);
    ASSERT_TRUE(theirs.has_value());
    EXPECT_EQ(*theirs, tree);
    EXPECT_TRUE(decodesTo(libplistWrites(tree), tree));
  }
}

TEST(BinaryPropertyListTest, StringsAreAsciiOrUtf16BigEndianAndStoredOnce) {
  // The whole file, by hand: 0x52 at offset 8 marks an ASCII string of two bytes, and the offset
  // table is the single byte 08 at offset 11. The 32-byte trailer then gives offset size 1,
  // reference size 1, one object, top object 0 and table offset 0x0B. The literal is split after
  // \x52 because "a" and "b" are hex digits and would join the escape.
  EXPECT_EQ(encoded("ab"), bytesOf("bplist00\x52"
                                   "ab\x08"s
                                   "\0\0\0\0\0\0\x01\x01"
                                   "\0\0\0\0\0\0\0\x01"
                                   "\0\0\0\0\0\0\0\0"
                                   "\0\0\0\0\0\0\0\x0B"s));
  const Data utf16 = encoded("é😀");
  // 0x63 means three UTF-16 units, not two characters: 00E9 is "é" and the pair D83D DE00 is "😀".
  EXPECT_EQ(Data(utf16.begin() + 8, utf16.begin() + 15),
            (Data{0x63, 0x00, 0xE9, 0xD8, 0x3D, 0xDE, 0x00}));
  // One dictionary, one key, one value: the key's text is not written again.
  const Data shared = encoded(Dictionary{{"same", "same"}});
  // The object count fills bytes 8 to 15 of the 32-byte trailer, so its lowest byte is the 17th
  // from the end. Two objects are the dictionary and one string.
  EXPECT_EQ(shared[shared.size() - 17], 2) << "object count";
}

TEST(BinaryPropertyListTest, EncodingRefusesWhatNotEveryReaderKeeps) {
  // The s suffix keeps the bytes from the NUL on, where a plain literal would end. Of the
  // malformed texts, C0 80 spells NUL in two bytes, ED A0 80 is the surrogate D800, and E4 B8 is a
  // three-byte character without its last byte. The nested rows are one container past what
  // treeCases still encodes.
  const struct {
    const char* why;
    Value value;
  } cases[] = {
      {"NUL in a string", "a\0b"s},
      {"NUL in a key", Dictionary{{"a\0"s, 1}}},
      {"NUL deep inside", Dictionary{{"a", Array{1, Dictionary{{"b", "\0"s}}}}}},
      {"invalid UTF-8", "\xFF"},
      {"truncated UTF-8", "a\xE4\xB8"},
      {"overlong UTF-8", "\xC0\x80"},
      {"UTF-8 surrogate", "\xED\xA0\x80"},
      {"invalid UTF-8 in a key", Dictionary{{"\xC3", 1}}},
      {"513 nested arrays", nested(513, false)},
      {"513 nested dictionaries", nested(513, true)},
  };
  for (const auto& [why, value] : cases) {
    const auto result = encodeBinary(value);
    EXPECT_TRUE(std::holds_alternative<Error>(result)) << why;
    if (const auto* error = std::get_if<Error>(&result)) {
      // A refusal has to say something; an empty message would leave a caller with nothing to
      // report.
      EXPECT_FALSE(error->message.empty()) << why;
    }
  }
}

// ---------------------------------------------------------------------------------
// Binary: hostile files. A small assembler writes the objects given as raw bytes.

using RawFile = orvane::testing::RawBinaryPropertyList;

// A chain of arrays, each holding the next, the last one empty.
Data chainOfArrays(std::size_t containers) {
  RawFile file;
  // Two-byte references end at 65,536 objects, and the longest chain used below has 200,000.
  file.offsetSize = 4;
  file.refSize = 4;
  for (std::size_t i = 0; i + 1 < containers; ++i) {
    const auto next = static_cast<std::uint32_t>(i + 1);
    // 0xA1 is an array of one element, and the four bytes after it are the index of the next
    // array, high byte first. The loop stops one short, so chainOfArrays(1) is only the empty
    // array 0xA0.
    file.objects.push_back(
        Data{0xA1, static_cast<std::uint8_t>(next >> 24), static_cast<std::uint8_t>(next >> 16),
             static_cast<std::uint8_t>(next >> 8), static_cast<std::uint8_t>(next)});
  }
  file.objects.push_back(Data{0xA0});
  return file.bytes();
}

TEST(BinaryPropertyListTest, NestingIsBoundedAt512Containers) {
  // Both sides of the limit are checked. The chain of 200,000 would exhaust the stack of a reader
  // that recursed without a bound.
  EXPECT_TRUE(decodesTo(chainOfArrays(512), nested(512, false)));
  EXPECT_TRUE(refused(chainOfArrays(513)));
  EXPECT_TRUE(refused(chainOfArrays(200'000)));  // about 1 MB
}

TEST(BinaryPropertyListTest, CyclesAreRefusedAndSharedContainersRead) {
  // The first array's only element is itself. In the second file object 1 holds the integer 5 and
  // then object 0, so the cycle closes after an element that reads well. In the third the key is
  // fine and the value leads back to the dictionary.
  const RawFile selfArray{{Data{0xA1, 0x00}}};
  const RawFile twoArrays{{Data{0xA1, 0x01}, Data{0xA2, 0x02, 0x00}, Data{0x10, 0x05}}};
  const RawFile selfDictionary{{Data{0xD1, 0x01, 0x00}, Data{0x51, 'k'}}};
  EXPECT_TRUE(refused(selfArray.bytes()));
  EXPECT_TRUE(refused(twoArrays.bytes()));
  EXPECT_TRUE(refused(selfDictionary.bytes()));

  // [[5], [5]] with the inner array stored once.
  const RawFile shared{{Data{0xA2, 0x01, 0x01}, Data{0xA1, 0x02}, Data{0x10, 0x05}}};
  EXPECT_TRUE(decodesTo(shared.bytes(), Array{Array{5}, Array{5}}));

  // Each array holds the next one twice: 2^100 leaves from a few hundred bytes.
  RawFile laughs;
  // Object i names object i + 1 twice. The chain is only 100 deep, far below 512, so the nesting
  // limit cannot be what refuses it.
  for (std::uint8_t i = 0; i < 100; ++i) {
    laughs.objects.push_back(
        Data{0xA2, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 1)});
  }
  laughs.objects.push_back(Data{0x51, 'x'});
  // A hundred objects of three bytes end past offset 255, more than a one-byte offset can hold.
  laughs.offsetSize = 2;
  EXPECT_TRUE(refused(laughs.bytes()));

  // One long text referenced over and over.
  RawFile copies{{Data{0xAF, 0x11, 0x27, 0x10}}};
  // 0x2710 is 10,000, so the array holds that many one-byte references to object 1, a data object
  // of 0x10000 bytes. Expanded they would be about 655 MB, from a file of some 76 KB.
  copies.objects[0].insert(copies.objects[0].end(), 10000, 0x01);
  copies.objects.push_back(Data{0x4F, 0x12, 0x00, 0x01, 0x00, 0x00});
  copies.objects[1].insert(copies.objects[1].end(), 65536, 0x00);
  copies.refSize = 1;
  copies.offsetSize = 4;
  EXPECT_TRUE(refused(copies.bytes()));
}

// An array of `count` references of one byte each, all to the object `shared`.
Data referencesToOne(std::uint32_t count, std::vector<Data> shared) {
  // The marker 0xAF 0x12 puts the count in a four-byte integer, high byte first. Reference 1 is
  // the first element of shared; later ones are read only if that first object refers to them.
  RawFile file{{Data{0xAF, 0x12, static_cast<std::uint8_t>(count >> 24),
                     static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 8),
                     static_cast<std::uint8_t>(count)}}};
  file.objects[0].insert(file.objects[0].end(), count, 0x01);
  file.objects.insert(file.objects.end(), shared.begin(), shared.end());
  file.offsetSize = 4;
  return file.bytes();
}

TEST(BinaryPropertyListTest, DecodedTreesStayWithinASmallMultipleOfTheInput) {
  // Every reference decodes into a copy of what it names: 100 KB of references to one
  // `true` would make a tree of 4 MB, and to a shared array of a thousand, of 4 GB.
  EXPECT_TRUE(refused(referencesToOne(100'000, {Data{0x09}})));
  // 0x03E8 is 1,000: an array whose elements all refer to object 2, the one true value.
  Data thousand{0xAF, 0x11, 0x03, 0xE8};
  thousand.insert(thousand.end(), 1000, 0x02);
  EXPECT_TRUE(refused(referencesToOne(100'000, {thousand, Data{0x09}})));

  // A small file may share more: its allowance is fixed.
  Array trues(4000, Value(true));
  // This is the shape of the first refused file with 4,000 references in place of 100,000: sharing
  // as such is allowed, and the amount decides.
  EXPECT_TRUE(decodesTo(referencesToOne(4000, {Data{0x09}}), trues));

  // Large trees of distinct values read whole.
  Array strings;
  Dictionary numbers;
  for (int i = 0; i < 50'000; ++i) {
    strings.emplace_back("item " + std::to_string(i));
    numbers.emplace_back("key " + std::to_string(i), Value(i));
  }
  // Here each element has bytes of its own in the file, so the allowance has to grow with the
  // input. A fixed limit tight enough for the files above could turn these away.
  EXPECT_TRUE(decodesTo(encoded(Value(strings)), Value(strings)));
  EXPECT_TRUE(decodesTo(encoded(Value(numbers)), Value(numbers)));
}

TEST(BinaryPropertyListTest, EveryTruncationIsRefused) {
  const Data whole = encoded(favourites(3));
  // The uncut file has to read first, otherwise the refusals below would prove nothing.
  ASSERT_TRUE(decodesTo(whole, favourites(3)));
  // The trailer is found from the end of the file, so cutting even one byte makes other bytes be
  // read as its fields. The sizes run from 0 up to one byte short of the whole.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    EXPECT_TRUE(refused(Data(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size))))
        << "truncated to " << size << " bytes";
  }
}

TEST(BinaryPropertyListTest, RandomAndMutatedBytesNeverCrash) {
  std::mt19937_64 rng(7);
  const Data valid = encoded(favourites(4));
  for (int i = 0; i < 20000; ++i) {
    Data bytes;
    // Even cases overwrite one to four bytes of a valid file and so get deep into the reader. Odd
    // ones put up to 199 random bytes after a good header, and every other one of these then loses
    // the header, which sends it down the path for input that is not binary.
    if (i % 2 == 0) {
      bytes = valid;
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int f = 0; f < flips; ++f)
        bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
    } else {
      bytes = bytesOf("bplist00");
      bytes.resize(8 + rng() % 200);
      for (std::size_t b = 8; b < bytes.size(); ++b) bytes[b] = static_cast<std::uint8_t>(rng());
      if (i % 4 == 1) bytes.erase(bytes.begin(), bytes.begin() + 8);
    }
    const auto result = decode(bytes);  // any outcome but a crash
    EXPECT_TRUE(viewAgrees(bytes, result)) << "case " << i;
    if (const auto* value = std::get_if<Value>(&result)) {
      // Whatever is read is a tree that every writer keeps.
      EXPECT_TRUE(std::holds_alternative<Data>(encodeBinary(*value))) << "case " << i;
    }
  }
}

TEST(BinaryPropertyListTest, BadTrailersOffsetsAndObjectsAreRefused) {
  const RawFile good{{Data{0xA2, 0x01, 0x02}, Data{0x10, 0x05}, Data{0x51, 'x'}}};
  ASSERT_TRUE(decodesTo(good.bytes(), Array{5, "x"}));
  // good is 50 bytes long: objects at 8, 11 and 13, their one-byte offsets at 15 to 17, and the
  // trailer from 18. In the trailer the offset size is at +6, the reference size at +7, the object
  // count at +8, the top object at +16 and the table's offset at +24. The patches below aim at
  // these places.
  const std::size_t trailer = good.bytes().size() - 32;

  // Overwrites without changing the length, so the fault is confined to the bytes given.
  const auto patched = [&](std::size_t at, std::vector<std::uint8_t> with) {
    Data bytes = good.bytes();
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
  };
  const auto withObjects = [](std::vector<Data> objects, std::uint8_t refSize = 1) {
    RawFile file{std::move(objects)};
    file.refSize = refSize;
    return file.bytes();
  };
  // This is 2^64 - 1: adding to it or multiplying it wraps around in 64 bits, so a bound checked
  // after the arithmetic would let it through.
  const Data maxCount{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

  // The low four bits of an integer or real marker are a power of two: 0x13 means 8 bytes, 0x14
  // means 16, 0x15 means 32 and 0x21 means 2. The 16-byte integer that is refused is 2^63, one
  // more than int64 holds.
  const struct {
    const char* why;
    Data bytes;
  } cases[] = {
      {"offset size 0", patched(trailer + 6, {0})},
      {"offset size 9", patched(trailer + 6, {9})},
      {"reference size 0", patched(trailer + 7, {0})},
      {"reference size 9", patched(trailer + 7, {9})},
      {"no objects", patched(trailer + 8, {0, 0, 0, 0, 0, 0, 0, 0})},
      {"object count overflows offset times size", patched(trailer + 8, maxCount)},
      {"object count past the table", patched(trailer + 15, {4})},
      {"top object missing", patched(trailer + 23, {3})},
      {"top object huge", patched(trailer + 16, maxCount)},
      {"offset table at 0", patched(trailer + 24, {0, 0, 0, 0, 0, 0, 0, 0})},
      {"offset table in the header", patched(trailer + 31, {8})},
      {"offset table past the file", patched(trailer + 24, maxCount)},
      {"offset table in the trailer", patched(trailer + 31, {static_cast<std::uint8_t>(trailer + 1)})},
      {"offset into the header", patched(trailer - 3, {2})},
      {"offset into the offset table", patched(trailer - 2, {static_cast<std::uint8_t>(trailer - 3)})},
      {"offset past the file", patched(trailer - 1, {0xF0})},
      {"reference to a missing object", patched(9, {0x07})},
      {"reference size too small for the count", [] {
         // The file has 301 objects, which one-byte references cannot all reach. It is refused
         // even though its top object is an empty array that uses no reference.
         RawFile file{{Data{0xA0}}};
         for (int i = 0; i < 300; ++i) file.objects.push_back(Data{0x09});
         // The last objects lie past offset 255, so the offsets need two bytes; otherwise the
         // offset size would be a second fault.
         file.offsetSize = 2;
         return file.bytes();
       }()},
      {"array count past the area", withObjects({Data{0xA5, 0x00}})},
      {"huge extended count", withObjects({Data{0x5F, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}})},
      {"extended count not an integer", withObjects({Data{0x5F, 0x51, 0x01}})},
      {"extended count of 16 bytes", withObjects({Data{0x5F, 0x14, 0x01}})},
      {"extended count cut off", withObjects({Data{0x5F, 0x12, 0x00}})},
      {"integer cut off", withObjects({Data{0x13, 0x00, 0x00}})},
      {"integer of 32 bytes", withObjects({Data(33, 0x15)})},
      {"16-byte integer beyond int64", withObjects({Data{0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}})},
      {"real of 2 bytes", withObjects({Data{0x21, 0, 0}})},
      {"date cut off", withObjects({Data{0x33, 0, 0, 0}})},
      {"null", withObjects({Data{0x00}})},
      {"fill byte", withObjects({Data{0x0F}})},
      {"UID", withObjects({Data{0x80, 0x01}})},
      {"set", withObjects({Data{0xC0}})},
      {"unknown type", withObjects({Data{0x70}})},
      {"UTF-16 cut off", withObjects({Data{0x62, 0x00, 0x61, 0x00}})},
      {"lone high surrogate", withObjects({Data{0x61, 0xD8, 0x3D}})},
      {"lone low surrogate", withObjects({Data{0x62, 0xDE, 0x00, 0x00, 0x61}})},
      {"NUL in a UTF-16 string", withObjects({Data{0x61, 0x00, 0x00}})},
      {"NUL in an ASCII string", withObjects({Data{0x52, 'a', 0x00}})},
      {"invalid UTF-8 in an ASCII string", withObjects({Data{0x51, 0xFF}})},
      {"key that is not a string", withObjects({Data{0xD1, 0x01, 0x01}, Data{0x10, 0x01}})},
      {"duplicate key", withObjects({Data{0xD2, 0x01, 0x01, 0x02, 0x02}, Data{0x51, 'k'}, Data{0x09}})},
      {"one key as ASCII and as UTF-16",
       withObjects({Data{0xD2, 0x01, 0x02, 0x03, 0x03}, Data{0x51, 'k'}, Data{0x61, 0x00, 'k'}, Data{0x09}})},
      {"one key in both forms among 40", [] {
         // Past 32 keys duplicates are found by sorting; "é" is one byte apart in UTF-16.
         RawFile file{{Data{0xDF, 0x10, 40}}};
         // Entries 1 to 40 are the keys, and each of the 40 values is object 41, the true. Objects
         // 26 and 40 both spell "é", the first as C3 A9 and the second in UTF-16.
         for (std::uint8_t i = 0; i < 40; ++i) file.objects[0].push_back(i + 1);
         for (std::uint8_t i = 0; i < 40; ++i) file.objects[0].push_back(41);
         // "Ð" to "ö", "é" among them.
         for (std::uint8_t i = 0; i < 39; ++i) file.objects.push_back(Data{0x52, 0xC3, static_cast<std::uint8_t>(0x90 + i)});
         file.objects.push_back(Data{0x61, 0x00, 0xE9});  // "é", as UTF-8 above
         file.objects.push_back(Data{0x09});
         return file.bytes();
       }()},
      {"bad header", [&] {
         Data bytes = good.bytes();
         bytes[7] = '1';
         return bytes;
       }()},
      {"empty", Data{}},
      {"neither format", bytesOf("{ \"a\" = 1; }")},
  };
  for (const auto& [why, bytes] : cases) EXPECT_TRUE(refused(bytes)) << why;
}

TEST(BinaryPropertyListTest, ViewReadsValuesInPlace) {
  const std::string longKey = "a key of twenty bytes";
  // A dictionary lists its key references first and the values after them: 1 goes with 5, 2 with
  // 6, 3 with 7 and 4 with 8. Objects 9 and 10 are the two elements of the array.
  RawFile file{{Data{0xD4, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}}};
  file.objects.push_back(Data{0x64, 0x00, 'n', 0x00, 'a', 0x00, 'm', 0x00, 'e'});  // "name"
  // The key is longer than 14 bytes, so 0x5F sends the reader to a separate integer, 0x10 and one
  // byte, for the length.
  file.objects.push_back(Data{0x5F, 0x10, static_cast<std::uint8_t>(longKey.size())});
  file.objects.back().insert(file.objects.back().end(), longKey.begin(), longKey.end());
  file.objects.push_back(Data{0x51, 'k'});
  file.objects.push_back(Data{0x52, 0xC3, 0xA9});  // "é" as UTF-8 under the ASCII marker
  file.objects.push_back(Data{0x63, 0x00, 0xE9, 0xD8, 0x3D, 0xDE, 0x00});  // "é😀"
  file.objects.push_back(Data{0xA2, 0x09, 0x0A});
  file.objects.push_back(Data{0x10, 0x07});
  file.objects.push_back(Data{0x50});
  file.objects.push_back(Data{0x09});
  file.objects.push_back(Data{0x08});
  const Data bytes = file.bytes();
  ASSERT_TRUE(decodesTo(
      bytes, Dictionary{{"name", "é😀"}, {longKey, Array{true, false}}, {"k", 7}, {"é", ""}}));

  const auto view = BinaryView::open(bytes);
  ASSERT_TRUE(std::holds_alternative<BinaryView>(view));
  const BinaryNode root = std::get<BinaryView>(view).root();
  EXPECT_EQ(root.kind(), Value::Kind::dictionary);
  // Asking for a kind that the node does not have gives an empty result, not an error.
  EXPECT_FALSE(root.array() || root.string() || root.boolean());

  // A key stored as UTF-16 is found by its UTF-8 text; a UTF-16 value is transcoded.
  const auto name = root.find("name");
  ASSERT_TRUE(name && name->string());
  EXPECT_EQ(name->string()->text(), "é😀");
  // view() can only point at UTF-8 bytes already in the file. This text is stored as UTF-16, so it
  // is available through text() alone.
  EXPECT_FALSE(name->string()->view());
  EXPECT_TRUE(name->string()->equals("é😀"));
  EXPECT_FALSE(name->string()->equals("é"));
  EXPECT_FALSE(name->find("name"));

  const auto flags = root.find(longKey);
  ASSERT_TRUE(flags && flags->array());
  ASSERT_EQ(flags->array()->size(), 2u);
  EXPECT_EQ((*flags->array())[0].boolean(), true);
  EXPECT_EQ((*flags->array())[1].boolean(), false);

  const auto number = root.find("k");
  ASSERT_TRUE(number);
  EXPECT_EQ(number->kind(), Value::Kind::integer);
  EXPECT_FALSE(number->string() || number->boolean());

  // UTF-8 under the ASCII marker is viewed in place, as decode keeps it.
  const auto empty = root.find("é");
  ASSERT_TRUE(empty && empty->string());
  // An empty text still has a view, unlike the UTF-16 one above, so a caller has to test whether
  // the view is there and not whether it is empty.
  EXPECT_EQ(empty->string()->view(), "");
  // Near misses: nothing at all, a prefix, one letter too many, another case, and the long key
  // without its last byte.
  for (const std::string_view missing : {"", "nam", "names", "K", "a key of twenty byte"}) {
    EXPECT_FALSE(root.find(missing)) << missing;
  }

  // Several keys in one pass give what find gives for each, in the order asked.
  const std::string_view keys[] = {"k", "missing", "é", "name", longKey};
  std::optional<BinaryNode> values[std::size(keys)];
  root.findAll(keys, values);
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    const auto one = root.find(keys[i]);
    ASSERT_EQ(values[i].has_value(), one.has_value()) << keys[i];
    if (one) {
      EXPECT_EQ(values[i]->kind(), one->kind()) << keys[i];
    }
  }
  EXPECT_EQ(values[2]->string()->view(), "");
  EXPECT_EQ(values[3]->string()->text(), "é😀");
  // values still holds the results of the call above, so this also shows that findAll clears what
  // it does not find.
  flags->findAll(keys, values);  // not a dictionary
  for (const auto& value : values) EXPECT_FALSE(value);
}

// A string object with its marker, under the ASCII marker however its bytes read.
Data asciiObject(std::string_view text) {
  Data object;
  // The marker's low four bits hold a length up to 14, because 15 announces a separate count. That
  // count is one byte here, so text must stay below 256 bytes.
  if (text.size() < 15) {
    object.push_back(static_cast<std::uint8_t>(0x50 | text.size()));
  } else {
    object = {0x5F, 0x10, static_cast<std::uint8_t>(text.size())};
  }
  object.insert(object.end(), text.begin(), text.end());
  return object;
}

TEST(BinaryPropertyListTest, TextsAreCheckedWholeWhateverTheirLengthAndNeighbours) {
  // Every length up to past two blocks of sixteen, with one NUL, one stray byte or one
  // UTF-8 character at each position; the string is followed by bytes that are neither
  // ASCII nor non-NUL, which a block read past its end must not count.
  const Data neighbour{0x43, 0xFF, 0x00, 0x80};
  for (std::size_t length = 0; length <= 40; ++length) {
    // The last round, at == length, replaces nothing and so leaves a plain text of each length as
    // a control.
    for (std::size_t at = 0; at <= length; ++at) {
      for (const std::string& odd : {"\0"s, "\x80"s, "\xFF"s, "\xC3\xA9"s}) {
        std::string text(length, 'a');
        // "é" is two bytes long, so it makes the text one byte longer, and asciiObject counts the
        // text after the replacement.
        if (at < length) text.replace(at, 1, odd);
        const Data bytes = RawFile{{Data{0xA2, 0x01, 0x02}, asciiObject(text), neighbour}}.bytes();
        SCOPED_TRACE(::testing::Message() << "length " << length << " at " << at);
        // "é" is well-formed UTF-8 and is kept under the ASCII marker. NUL, the lone continuation
        // byte 80 and FF are refused at every position.
        if (at == length || odd == "\xC3\xA9") {
          EXPECT_TRUE(decodesTo(bytes, Array{text, Data{0xFF, 0x00, 0x80}}));
        } else {
          EXPECT_TRUE(refused(bytes));
        }
      }
    }
  }
}

TEST(BinaryPropertyListTest, CountsInEveryFormEndExactlyAtTheObjectArea) {
  // A string that is the file's last object ends where the offset table begins. Its
  // count, in the marker or in a one- or two-byte integer after it (the short forms are
  // read apart from the others), either fits that space exactly or claims one byte more.
  const auto counted = [](std::size_t count, int form) {
    // Forms 0 to 3 put the count in the marker or in an integer of one, two or four bytes. The
    // wide forms are also tried with small counts, which they hold with leading zeros.
    if (form == 0) return Data{static_cast<std::uint8_t>(0x50 | count)};
    if (form == 1) return Data{0x5F, 0x10, static_cast<std::uint8_t>(count)};
    if (form == 2) {
      return Data{0x5F, 0x11, static_cast<std::uint8_t>(count >> 8),
                  static_cast<std::uint8_t>(count & 0xFF)};
    }
    return Data{0x5F,
                0x12,
                0,
                0,
                static_cast<std::uint8_t>(count >> 8),
                static_cast<std::uint8_t>(count & 0xFF)};
  };
  for (int form = 0; form < 4; ++form) {
    for (const std::size_t length : {0, 1, 14, 15, 255, 256, 300}) {
      if (form == 0 && length > 14) continue;
      if (form == 1 && length > 255) continue;
      for (const std::size_t claimed : {length, length + 1}) {
        // One more than the longest length would not fit the form: 14 + 1 in the marker gives
        // 0x5F, which announces a separate count, and 255 + 1 in one byte becomes 0.
        if (form == 0 && claimed > 14) continue;
        if (form == 1 && claimed > 255) continue;
        Data string = counted(claimed, form);
        // The bytes written always number length. In form 2 with 255 bytes and 256 claimed, the
        // last claimed byte is the first of the offset table.
        string.insert(string.end(), length, 'a');
        const Data bytes = RawFile{{Data{0xA1, 0x01}, string}}.bytes();
        SCOPED_TRACE(::testing::Message()
                     << "form " << form << ", " << length << " bytes, " << claimed << " claimed");
        if (claimed == length) {
          EXPECT_TRUE(decodesTo(bytes, Array{std::string(length, 'a')}));
        } else {
          EXPECT_TRUE(refused(bytes));
        }
      }
    }
  }
}

TEST(BinaryPropertyListTest, DictionariesThatShareKeyObjects) {
  // A list of dictionaries over the keys "a" (object 1) and "b" (object 2): those
  // that name the same key objects as the one before are checked as it was.
  const auto list = [](std::vector<Data> dictionaries) {
    RawFile file{{Data{static_cast<std::uint8_t>(0xA0 | dictionaries.size())}}};
    for (std::size_t i = 0; i < dictionaries.size(); ++i) {
      // The dictionaries come after the array and the four objects added below, so the first of
      // them is object 5.
      file.objects[0].push_back(static_cast<std::uint8_t>(5 + i));
    }
    file.objects.push_back(Data{0x51, 'a'});
    file.objects.push_back(Data{0x51, 'b'});
    file.objects.push_back(Data{0x09});
    file.objects.push_back(Data{0x61, 0x00, 'a'});  // "a" again, as UTF-16
    for (auto& dictionary : dictionaries) file.objects.push_back(std::move(dictionary));
    return file.bytes();
  };
  const Value ab = Dictionary{{"a", true}, {"b", true}};
  EXPECT_TRUE(decodesTo(list({Data{0xD2, 1, 2, 3, 3}, Data{0xD2, 1, 2, 3, 3}}), Array{ab, ab}));
  // The same two key objects in the other order: the references differ from the dictionary before,
  // yet the texts are still distinct and the file reads.
  EXPECT_TRUE(decodesTo(list({Data{0xD2, 1, 2, 3, 3}, Data{0xD2, 2, 1, 3, 3}}),
                        Array{ab, Dictionary{{"b", true}, {"a", true}}}));
  // A change in the number of keys, up and then down again, must not carry over the result for the
  // dictionary before.
  EXPECT_TRUE(decodesTo(list({Data{0xD1, 1, 3}, Data{0xD2, 1, 2, 3, 3}, Data{0xD1, 1, 3}}),
                        Array{Dictionary{{"a", true}}, ab, Dictionary{{"a", true}}}));
  // The same count of keys after one that passed, but a duplicate among them.
  EXPECT_TRUE(refused(list({Data{0xD2, 1, 2, 3, 3}, Data{0xD2, 1, 4, 3, 3}})));
  // The duplicate is now one object named twice, where the case above had two objects with one
  // text.
  EXPECT_TRUE(refused(list({Data{0xD2, 1, 2, 3, 3}, Data{0xD2, 1, 1, 3, 3}})));
  EXPECT_TRUE(refused(list({Data{0xD2, 1, 2, 3, 3}, Data{0xD2, 1, 3, 3, 3}})));  // not a text

  // One dictionary with a long key, 3,000 times over: its keys are charged at every
  // reference until the budget is spent, as decode charges them.
  RawFile repeated{{Data{0xAF, 0x11, 0x0B, 0xB8}}};
  repeated.offsetSize = 2;
  // 0x0BB8 is 3,000 references to object 1. With a key of 120 bytes that makes 360,000 bytes of
  // keys from a file of about 3 KB.
  repeated.objects[0].insert(repeated.objects[0].end(), 3000, 1);
  repeated.objects.push_back(Data{0xD1, 2, 3});
  repeated.objects.push_back(asciiObject(std::string(120, 'k')));
  repeated.objects.push_back(Data{0x09});
  const auto result = decode(repeated.bytes());
  ASSERT_TRUE(std::holds_alternative<Error>(result));
  // The message is looked at too, so that a refusal for some other fault in this handmade file
  // would not pass as the budget at work.
  EXPECT_NE(std::get<Error>(result).message.find("far more than its size"), std::string::npos);
  EXPECT_TRUE(viewAgrees(repeated.bytes(), result));
}

TEST(BinaryPropertyListTest, DictionariesWithManyKeysDifferingInOneReference) {
  // Two dictionaries over keys 1 to count, the second with one key reference moved onto
  // another key: whichever reference it is, in the first word of the references, a
  // middle one or the last, it is told from the dictionary before it.
  for (const std::size_t count : {7, 8, 9, 16, 17, 32}) {
    const auto dictionary = [count](std::size_t changed) {
      Data object = count < 15 ? Data{static_cast<std::uint8_t>(0xD0 | count)}
                               : Data{0xDF, 0x10, static_cast<std::uint8_t>(count)};
      for (std::size_t i = 0; i < count; ++i) {
        // The changed entry takes key 0, or key 1 when it is entry 0 itself, so it always repeats
        // a key that is already there. With 9 keys and entry 4 changed the references read 1 2 3 4
        // 1 6 7 8 9. Passing count changes nothing.
        const std::size_t key = i != changed ? i : (i == 0 ? 1 : 0);
        object.push_back(static_cast<std::uint8_t>(1 + key));
      }
      // All the values are object count + 1, the true, so the two dictionaries differ in their
      // keys alone.
      object.insert(object.end(), count, static_cast<std::uint8_t>(count + 1));
      return object;
    };
    const auto file = [&](std::size_t changed) {
      RawFile raw{
          {Data{0xA2, static_cast<std::uint8_t>(count + 2), static_cast<std::uint8_t>(count + 3)}}};
      for (std::size_t i = 0; i < count; ++i)
        raw.objects.push_back(asciiObject("k" + std::to_string(i)));
      raw.objects.push_back(Data{0x09});
      raw.objects.push_back(dictionary(count));
      raw.objects.push_back(dictionary(changed));
      return raw.bytes();
    };
    SCOPED_TRACE(::testing::Message() << count << " keys");
    // The control: two identical dictionaries have to read, so that each refusal below comes from
    // the one changed reference.
    EXPECT_FALSE(refused(file(count)));
    for (std::size_t changed = 0; changed < count; ++changed) {
      SCOPED_TRACE(::testing::Message() << "reference " << changed);
      EXPECT_TRUE(refused(file(changed)));
    }
  }
}

TEST(BinaryPropertyListTest, ViewFindsKeysByTheirPlacesAsByTheirTexts) {
  // Dictionaries read one after another with the places carried over: the same key
  // objects at the same entries, moved, other objects with the same texts (one in
  // UTF-16), fewer entries, a key missing, values of another kind, an extra key.
  RawFile file{{Data{0xA7, 8, 9, 10, 11, 12, 13, 14}}};
  file.objects.push_back(Data{0x51, 'a'});        // 1
  file.objects.push_back(Data{0x51, 'b'});        // 2
  file.objects.push_back(Data{0x51, 'c'});        // 3
  file.objects.push_back(Data{0x61, 0x00, 'b'});  // 4: "b" in UTF-16
  file.objects.push_back(Data{0x51, 'a'});        // 5: "a" once more
  file.objects.push_back(Data{0x52, 'v', '1'});   // 6
  file.objects.push_back(Data{0x10, 0x07});       // 7
  // Values 6, 16 and 17 ("v1", "v2", "v3"), so that a value taken from the wrong
  // entry shows.
  file.objects.push_back(Data{0xD3, 1, 2, 3, 6, 16, 17});         // 8
  file.objects.push_back(Data{0xD3, 1, 2, 3, 17, 6, 16});         // 9: the same keys
  file.objects.push_back(Data{0xD3, 3, 1, 2, 6, 16, 17});         // 10: moved
  file.objects.push_back(Data{0xD3, 4, 5, 3, 16, 17, 6});         // 11: other objects
  file.objects.push_back(Data{0xD2, 3, 1, 6, 16});                // 12: no "b"
  file.objects.push_back(Data{0xD4, 1, 2, 3, 15, 6, 16, 7, 17});  // 13: "c" an integer, "z"
  file.objects.push_back(Data{0xD3, 1, 2, 3, 6, 7, 16});          // 14: "b" an integer
  file.objects.push_back(Data{0x51, 'z'});                        // 15
  file.objects.push_back(Data{0x52, 'v', '2'});                   // 16
  file.objects.push_back(Data{0x52, 'v', '3'});                   // 17
  const Data bytes = file.bytes();
  ASSERT_TRUE(std::holds_alternative<Value>(decode(bytes)));
  const auto view = BinaryView::open(bytes);
  ASSERT_TRUE(std::holds_alternative<BinaryView>(view));
  const auto list = std::get<BinaryView>(view).root().array();
  ASSERT_TRUE(list);

  const std::string_view keys[] = {"a", "b", "c"};
  // Declared outside both loops on purpose: each lookup starts from the places that the one before
  // left behind. A stale place may cost time but must never yield another key's value.
  BinaryKeyPlace places[std::size(keys)];
  // The second pass reaches the first dictionary with the places of the last one, an order the
  // first pass does not have.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t d = 0; d < list->size(); ++d) {
      SCOPED_TRACE(::testing::Message() << "dictionary " << d << ", pass " << pass);
      const BinaryNode dictionary = (*list)[d];
      std::optional<BinaryNode> values[std::size(keys)];
      BinaryString texts[std::size(keys)];
      // findStrings gets the places of the dictionary before, and findAll then gets those that
      // findStrings has just left for this one.
      const bool allStrings = dictionary.findStrings(keys, texts, places);
      dictionary.findAll(keys, values, places);
      bool expectStrings = true;
      for (std::size_t k = 0; k < std::size(keys); ++k) {
        // find takes no places, so its result serves as the reference for the other two.
        const auto one = dictionary.find(keys[k]);
        ASSERT_EQ(values[k].has_value(), one.has_value()) << keys[k];
        if (!one) {
          expectStrings = false;
          continue;
        }
        EXPECT_EQ(values[k]->kind(), one->kind()) << keys[k];
        if (!one->string()) {
          expectStrings = false;
          continue;
        }
        EXPECT_EQ(values[k]->string()->text(), one->string()->text()) << keys[k];
        // The texts are compared only after findStrings returned true. With a key missing or a
        // value of another kind it returns false, and what texts then holds is not relied upon.
        if (allStrings) {
          EXPECT_EQ(texts[k].text(), one->string()->text()) << keys[k];
        }
      }
      EXPECT_EQ(allStrings, expectStrings);
    }
  }
  // Not a dictionary: nothing found.
  std::optional<BinaryNode> values[std::size(keys)];
  BinaryString texts[std::size(keys)];
  const BinaryNode notDictionary = std::get<BinaryView>(view).root();
  EXPECT_FALSE(notDictionary.findStrings(keys, texts, places));
  notDictionary.findAll(keys, values, places);
  for (const auto& value : values) EXPECT_FALSE(value);
}

TEST(BinaryPropertyListTest, ViewOpensWhatDecodeReadsBeyondOrdinaryFiles) {
  // Files that a walk over the whole offset table would misjudge: the view must still
  // open exactly what decode reads, and refuse with its message.
  const auto withObjects = [](std::vector<Data> objects, std::uint64_t top = 0) {
    RawFile file{std::move(objects)};
    file.top = top;
    return file.bytes();
  };
  // An object that no container reaches is never read, however broken.
  EXPECT_TRUE(decodesTo(withObjects({Data{0xA1, 0x01}, Data{0x09}, Data{0x70}}), Array{true}));
  // The top object is 1 here, so the NUL in object 0 is never reached.
  EXPECT_TRUE(decodesTo(withObjects({Data{0x52, 'a', 0x00}, Data{0x51, 'b'}}, 1), "b"));
  // A dictionary of 40 keys, and a file of 300 objects.
  RawFile many{{Data{0xDF, 0x10, 40}}};
  Dictionary expected;
  for (std::uint8_t i = 0; i < 40; ++i) many.objects[0].push_back(i + 1);
  for (std::uint8_t i = 0; i < 40; ++i) many.objects[0].push_back(41);
  for (std::uint8_t i = 0; i < 40; ++i) {
    many.objects.push_back(Data{0x52, 'k', static_cast<std::uint8_t>('A' + i)});
    expected.emplace_back("k"s + static_cast<char>('A' + i), true);
  }
  many.objects.push_back(Data{0x09});
  EXPECT_TRUE(decodesTo(many.bytes(), Value(expected)));
  RawFile large{{Data{0xAF, 0x11, 0x01, 0x2B}}};  // an array of 299 elements
  // The array alone takes some 600 bytes, and 300 objects are more than one-byte references can
  // name, so both sizes are two.
  large.offsetSize = 2;
  large.refSize = 2;
  for (std::uint16_t i = 1; i < 300; ++i) {
    large.objects[0].push_back(static_cast<std::uint8_t>(i >> 8));
    large.objects[0].push_back(static_cast<std::uint8_t>(i));
    // Only the low byte of i is stored, which is why the expected values are taken modulo 256:
    // element 256 reads as 0 and the last, 299, as 43.
    large.objects.push_back(Data{0x10, static_cast<std::uint8_t>(i)});
  }
  EXPECT_TRUE(decodesTo(large.bytes(), [] {
    Array numbers;
    for (int i = 1; i < 300; ++i) numbers.emplace_back(std::int64_t{i % 256});
    return Value(std::move(numbers));
  }()));
  // Two faults: the message names the one that decode meets first.
  EXPECT_TRUE(refused(withObjects({Data{0xA2, 0x02, 0x01}, Data{0x52, 'a', 0x00}, Data{0x70}})));
  // The same two broken objects, now named in the order they are stored; above they were named in
  // reverse. The view has to follow the order of the references, not that of the objects, to end
  // with decode's message.
  EXPECT_TRUE(refused(withObjects({Data{0xA2, 0x01, 0x02}, Data{0x52, 'a', 0x00}, Data{0x70}})));
  // A shared container is charged at every reference: 200 copies of 100 elements
  // are beyond the budget of so small a file.
  RawFile shared{{Data{0xAF, 0x10, 200}}};
  // The third object starts at offset 314, past what a one-byte offset can hold.
  shared.offsetSize = 2;
  for (int i = 0; i < 200; ++i) shared.objects[0].push_back(1);
  // Reading it all would make 20,000 strings from a file of under 400 bytes.
  shared.objects.push_back(Data{0xAF, 0x10, 100});
  for (int i = 0; i < 100; ++i) shared.objects[1].push_back(2);
  shared.objects.push_back(Data{0x51, 'k'});
  const auto sharedResult = decode(shared.bytes());
  ASSERT_TRUE(std::holds_alternative<Error>(sharedResult));
  EXPECT_NE(std::get<Error>(sharedResult).message.find("far more than its size"), std::string::npos)
      << std::get<Error>(sharedResult).message;
  EXPECT_TRUE(viewAgrees(shared.bytes(), sharedResult));
}

TEST(BinaryPropertyListTest, ReadsForeignForms) {
  // 0x22 is a four-byte float, and 3F C0 00 00 is 1.5. A 16-byte integer is accepted when its
  // upper half only extends the sign: fifteen FF bytes and FE give -2. The last row spends two
  // bytes on a count of 1 that the marker could have held.
  const struct {
    const char* what;
    Data bytes;
    Value expected;
  } cases[] = {
      {"float", RawFile{{Data{0x22, 0x3F, 0xC0, 0x00, 0x00}}}.bytes(), 1.5},
      {"16-byte integer inside int64",
       RawFile{{Data{0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}}}.bytes(), 7},
      {"16-byte negative integer",
       RawFile{{Data{0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                     0xFF, 0xFF, 0xFF, 0xFE}}}
           .bytes(),
       -2},
      {"UTF-8 in an ASCII string", RawFile{{Data{0x52, 0xC3, 0xA9}}}.bytes(), "é"},
      {"two-byte extended count", RawFile{{Data{0x5F, 0x11, 0x00, 0x01, 'a'}}}.bytes(), "a"},
  };
  for (const auto& [what, bytes, expected] : cases) EXPECT_TRUE(decodesTo(bytes, expected)) << what;
}

// ---------------------------------------------------------------------------------
// XML, read through libplist

TEST(XmlPropertyListTest, ReadsEveryKind) {
  // The entries go through variants of writing: entities and a numeric reference, CDATA, an
  // element closed in its own tag, a comment, white space around a number, a plus sign,
  // hexadecimal, and base64 broken over two lines.
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- a comment -->
<dict>
	<key>text</key>
	<string>a &amp; b &lt;中&gt; &#x1F600;</string>
	<key>cdata</key>
	<string><![CDATA[<not markup>]]></string>
	<key>empty</key>
	<string/>
	<key>integers</key>
	<array><integer>0</integer><integer> -42 </integer><integer>0x10</integer>
	<integer>+7</integer><integer>9223372036854775807</integer><integer>-9223372036854775808</integer></array>
	<key>reals</key>
	<array><real>1.5</real><real>-0.25</real><real>1e10</real></array>
	<key>flags</key>
	<array><true/><false/></array>
	<key>dates</key>
	<array><date>2001-01-01T00:00:00Z</date><date>1950-06-15T12:30:45Z</date><date>2024-02-29T23:59:59Z</date></array>
	<key>data</key>
	<data>
	AAEC
	/w==
	</data>
	<key>nested</key>
	<dict><key>inner</key><dict/><key>list</key><array/></dict>
</dict>
</plist>
)";
  // Dates count seconds from the start of 2001, so 1950 is negative. 29 February 2024 is 8,459
  // days later, and with 23:59:59 that makes 730,943,999. The base64 lines join to AAEC/w==, the
  // bytes 0, 1, 2 and FF.
  const Value expected = Dictionary{
      {"text", "a & b <中> 😀"},
      {"cdata", "<not markup>"},
      {"empty", ""},
      {"integers", Array{0, -42, 16, 7, std::numeric_limits<std::int64_t>::max(),
                         std::numeric_limits<std::int64_t>::min()}},
      {"reals", Array{1.5, -0.25, 1e10}},
      {"flags", Array{true, false}},
      {"dates", Array{Date{0}, Date{-1595158155.0}, Date{730943999.0}}},
      {"data", Data{0, 1, 2, 0xFF}},
      {"nested", Dictionary{{"inner", Dictionary{}}, {"list", Array{}}}},
  };
  EXPECT_TRUE(decodesTo(bytesOf(xml), expected));
  // A byte order mark and a space may come before the root, and the XML declaration may be absent;
  // the next line drops the plist element as well.
  EXPECT_TRUE(decodesTo(bytesOf("\xEF\xBB\xBF <plist><string>x</string></plist>"), "x"));
  EXPECT_TRUE(decodesTo(bytesOf("<string>bare</string>"), "bare"));
}

TEST(XmlPropertyListTest, ReadsWhatLibplistWrites) {
  RandomTrees random(99);
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE("random tree " + std::to_string(i));
    // An XML date has no fraction of a second, so quarter seconds would not survive the trip.
    const Value tree = random.tree(true);
    EXPECT_TRUE(decodesTo(libplistWrites(tree, true), tree));
  }
  EXPECT_TRUE(decodesTo(libplistWrites(favourites(16), true), favourites(16)));
}

TEST(XmlPropertyListTest, NestingIsBoundedAt512Containers) {
  const auto arrays = [](std::size_t depth) {
    std::string xml = "<plist>";
    for (std::size_t i = 0; i < depth; ++i) xml += "<array>";
    for (std::size_t i = 0; i < depth; ++i) xml += "</array>";
    return bytesOf(xml + "</plist>");
  };
  // The plist element is not counted: 512 arrays inside it still read.
  EXPECT_TRUE(decodesTo(arrays(512), nested(512, false)));
  EXPECT_TRUE(refused(arrays(513)));
  EXPECT_TRUE(refused(arrays(200'000)));
  std::string unclosed = "<plist>";
  // Nothing is ever closed here, so the reader cannot count on a complete document before the
  // depth stops it. Each level is a dictionary inside a dictionary, with a key in between.
  for (int i = 0; i < 200'000; ++i) unclosed += "<dict><key>k</key>";
  EXPECT_TRUE(refused(bytesOf(unclosed)));
}

TEST(XmlPropertyListTest, RefusesMalformedTextsAndValuesLibplistWouldMisread) {
  // The int64 rows are one step past each limit, and ReadsEveryKind accepts the limits themselves.
  // Likewise 29 February is refused for 2023 and accepted there for 2024. The row with a NUL byte
  // has the s suffix, without which the text would end at that byte.
  const struct {
    const char* why;
    std::string xml;
  } cases[] = {
      {"key without a value", "<plist><dict><key>a</key></dict></plist>"},
      {"value without a key", "<plist><dict><string>a</string></dict></plist>"},
      {"two keys in a row", "<plist><dict><key>a</key><key>b</key><true/></dict></plist>"},
      {"two values in plist", "<plist><string>a</string><string>b</string></plist>"},
      {"content after the root", "<plist><string>a</string></plist><plist/>"},
      {"text after the root", "<plist><string>a</string></plist>junk"},
      {"text inside a dictionary", "<plist><dict>junk</dict></plist>"},
      {"text inside true", "<plist><true>yes</true></plist>"},
      {"element inside a string", "<plist><string><true/></string></plist>"},
      {"key outside a dictionary", "<plist><key>a</key></plist>"},
      {"unknown element", "<plist><uid>1</uid></plist>"},
      {"mismatched end tag", "<plist><array></dict></plist>"},
      {"unterminated element", "<plist><array>"},
      {"unterminated tag", "<plist><array"},
      {"unterminated comment", "<plist><!-- </plist>"},
      {"no value", "<?xml version=\"1.0\"?>"},
      {"empty plist", "<plist></plist>"},
      {"integer that is not a number", "<plist><integer>abc</integer></plist>"},
      {"empty integer", "<plist><integer/></plist>"},
      {"integer with a leading zero", "<plist><integer>010</integer></plist>"},
      {"integer beyond int64", "<plist><integer>9223372036854775808</integer></plist>"},
      {"integer below int64", "<plist><integer>-9223372036854775809</integer></plist>"},
      {"integer of 23 digits", "<plist><integer>-99999999999999999999999</integer></plist>"},
      {"integer as an entity", "<plist><integer>&#49;</integer></plist>"},
      {"comment inside an integer", "<plist><integer>1<!-- x -->2</integer></plist>"},
      {"real that is not a number", "<plist><real>x</real></plist>"},
      {"real with a comma", "<plist><real>1,5</real></plist>"},
      {"date that is not a date", "<plist><date>garbage</date></plist>"},
      {"date with a bad month", "<plist><date>2020-13-01T00:00:00Z</date></plist>"},
      {"date on 30 February", "<plist><date>2020-02-30T00:00:00Z</date></plist>"},
      {"29 February of a common year", "<plist><date>2023-02-29T00:00:00Z</date></plist>"},
      {"date after 2069", "<plist><date>2100-01-01T00:00:00Z</date></plist>"},
      {"date before 1932", "<plist><date>1900-01-01T00:00:00Z</date></plist>"},
      {"data that is not base64", "<plist><data>!!!!</data></plist>"},
      {"data without padding", "<plist><data>AAE</data></plist>"},
      {"data with text after padding", "<plist><data>AA==AA==</data></plist>"},
      {"NUL byte", "<plist><string>a\0b</string></plist>"s},
      {"NUL entity", "<plist><string>a&#0;b</string></plist>"},
      {"invalid UTF-8 in a string", "<plist><string>a\xFF</string></plist>"},
      {"invalid UTF-8 in a key", "<plist><dict><key>\xC3</key><true/></dict></plist>"},
      {"only white space", " \n "},
  };
  for (const auto& [why, xml] : cases) EXPECT_TRUE(refused(bytesOf(xml))) << why;
}

TEST(XmlPropertyListTest, RealsIgnoreTheProcessLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // The pointer from setlocale may be overwritten by the next call, so the name is copied before
  // the locale changes.
  const std::string saved = previous != nullptr ? previous : "C";
  // German writes a decimal comma, so a conversion that followed the locale would stop after the
  // "1" of "1.5". When the locale is missing the call changes nothing, and the skip needs no
  // restoring.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "no German locale installed";
  }
  // The outcome is kept and checked only after the locale is restored, so the tests that follow
  // run under the old one.
  const bool ok = decodesTo(bytesOf("<plist><real>1.5</real></plist>"), 1.5);
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace orvane::plist
