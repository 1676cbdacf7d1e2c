// BinaryView: a binary property list ("bplist00") read where its bytes lie, for a
// reader that wants a few values out of it rather than the whole tree.
//
// BinaryView::open checks every object the top object reaches exactly as plist::decode
// reads a binary property list (offsets, markers, sizes, counts, text validity,
// duplicate keys, cycles, depth and the decoding budget): of the bytes that begin with
// "bplist", it refuses exactly those that plist::decode refuses, with the same Error,
// and it allocates nothing for an ordinary file. The nodes
// it then hands out read the checked bytes: dictionary keys are compared in place and
// a text is copied only when asked for. The bytes must outlive the view and its nodes,
// and the view its nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/foundation/property_list.h"

namespace orvane::plist {

class BinaryView;
class BinaryArray;

// A string object: viewed in place when it is stored as bytes (ASCII, or UTF-8 that
// some writers store under the ASCII marker), decoded when it is stored as UTF-16.
class BinaryString {
 public:
  // The empty text.
  BinaryString() = default;
  // The text in place, or none when it is stored as UTF-16.
  std::optional<std::string_view> view() const;
  // The text as UTF-8, as plist::decode gives it.
  std::string text() const {
    if (!utf16_) return std::string(reinterpret_cast<const char*>(bytes_), count_);
    return decodedText();
  }
  // Whether the text is utf8, byte for byte once decoded.
  bool equals(std::string_view utf8) const;

 private:
  friend class BinaryNode;
  // text() of a text stored as UTF-16.
  std::string decodedText() const;
  BinaryString(const std::uint8_t* bytes, std::size_t count, bool utf16)
      : bytes_(bytes), count_(count), utf16_(utf16) {}
  const std::uint8_t* bytes_ = nullptr;
  std::size_t count_ = 0;  // bytes, or UTF-16 units
  bool utf16_ = false;
};

// Where BinaryNode::findAll last found a key in a dictionary of a view: the object
// that holds the key's text (none at first) and the entry that names it.
struct BinaryKeyPlace {
  static constexpr std::uint64_t none = ~std::uint64_t{0};
  std::uint64_t object = none;
  std::size_t entry = 0;
};

// One object of a checked file, with the accessors of plist::Value that a decoder of
// records needs: each gives none when the object is of another kind.
class BinaryNode {
 public:
  Value::Kind kind() const;
  // Whether kind() is Value::Kind::dictionary, read inline.
  bool isDictionary() const;
  std::optional<bool> boolean() const;
  std::optional<BinaryString> string() const;
  std::optional<BinaryArray> array() const;
  // For a dictionary: the value under key (the same text, whatever its stored form),
  // or none; none for other kinds.
  std::optional<BinaryNode> find(std::string_view key) const;
  // For a dictionary: the value under each of keys (distinct texts), as find gives
  // them, in one pass over its entries; values holds as many as keys. Every value is
  // none for other kinds.
  void findAll(std::span<const std::string_view> keys,
               std::span<std::optional<BinaryNode>> values) const;
  // The same, for a reader that looks up the same keys in many dictionaries of one
  // view (a list of records): places, as many as keys and carried from one call to the
  // next, holds where each key was last found (see BinaryKeyPlace). An entry whose key
  // is the object recorded for a key matches it without its text being read, since one
  // object is one text; an entry with any other key object is compared by text, as
  // findAll does, and its place recorded on a match.
  void findAll(std::span<const std::string_view> keys, std::span<std::optional<BinaryNode>> values,
               std::span<BinaryKeyPlace> places) const;
  // For a dictionary that holds a string under each of keys: those strings, found as
  // findAll(keys, values, places) finds them, into texts (as many as keys). False, with
  // texts unspecified, when one is missing or of another kind (findAll then tells
  // which) or the node is no dictionary.
  bool findStrings(std::span<const std::string_view> keys, std::span<BinaryString> texts,
                   std::span<BinaryKeyPlace> places) const;

 private:
  friend class BinaryView;
  friend class BinaryArray;
  BinaryNode(const BinaryView& view, std::size_t offset) : view_(&view), offset_(offset) {}
  // The count of a sized object and where its contents begin.
  std::size_t count(std::size_t& start) const;
  // How findStrings fares with the keys at their places alone.
  enum class PlacedStrings { found, notStrings, moved };
  // findStrings for a dictionary whose keys all lie where places say, for references of
  // kRefSize bytes and offsets of kOffsetSize (0: those of the view, whatever they
  // are): found, with texts filled in; notStrings when one of those values is no
  // string; moved when a key lies elsewhere (texts then unspecified).
  template <std::size_t kRefSize, std::size_t kOffsetSize>
  PlacedStrings placedStrings(std::span<BinaryString> texts,
                              std::span<const BinaryKeyPlace> places) const;
  // The string of the object at offset into text; false for another kind.
  bool stringAt(std::size_t offset, BinaryString& text) const;
  const BinaryView* view_;
  std::size_t offset_;  // of the object's marker
};

// An array object's elements.
class BinaryArray {
 public:
  std::size_t size() const { return count_; }
  BinaryNode operator[](std::size_t index) const;

 private:
  friend class BinaryNode;
  BinaryArray(const BinaryView& view, std::size_t refs, std::size_t count)
      : view_(&view), refs_(refs), count_(count) {}
  const BinaryView* view_;
  std::size_t refs_;  // position of the first reference
  std::size_t count_;
};

class BinaryView {
 public:
  // The view of bytes, or the Error plist::decode gives for them.
  static std::variant<BinaryView, Error> open(std::span<const std::uint8_t> bytes);

  BinaryNode root() const;

 private:
  friend class BinaryNode;
  friend class BinaryArray;
  explicit BinaryView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // The node of the object that the reference at position names.
  BinaryNode referenced(std::size_t position) const;
  // The object number that the reference at position holds.
  std::uint64_t referenceAt(std::size_t position) const;
  BinaryNode object(std::uint64_t index) const;

  std::span<const std::uint8_t> bytes_;
  std::size_t offsetSize_ = 0;
  std::size_t refSize_ = 0;
  std::size_t offsetTable_ = 0;
  std::uint64_t topObject_ = 0;
};

inline bool BinaryNode::isDictionary() const { return (view_->bytes_[offset_] & 0xF0) == 0xD0; }

}  // namespace orvane::plist
