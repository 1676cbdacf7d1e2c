/*
 * Reads values straight out of checked "bplist00" bytes, without building a tree. Opening runs the
 * full check once and keeps the layout; after that, nodes, arrays and strings are light handles
 * that point into those bytes. Reaching an object means reading its reference, then its entry in
 * the offset table, then the marker at that offset. The accessors don't repeat the check, so they
 * depend on it having passed. Dictionary lookups scan the keys, and some also take places, a
 * record the caller keeps between calls so that dictionaries sharing key objects can skip
 * comparing texts.
 */
#include "platform/foundation/binary_property_list_view.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/foundation/binary_property_list.h"

namespace orvane::plist {
namespace {

// High nibbles of marker bytes, compared after masking with 0xF0; the low nibble holds a short
// count. So 0x53 is a string of 3 bytes, and 0x63 one of 3 units, which take 6 bytes.
constexpr std::uint8_t kAsciiString = 0x50;
constexpr std::uint8_t kUtf16String = 0x60;
constexpr std::uint8_t kArray = 0xA0;
constexpr std::uint8_t kDictionary = 0xD0;

// The count of the sized object whose marker is at offset, and where its contents
// begin. A count of 15 or more follows the marker as an integer object of 1, 2, 4 or
// 8 bytes, as the check made sure.
inline std::size_t sizedCount(const std::uint8_t* bytes, std::size_t offset, std::size_t& start) {
  std::size_t count = bytes[offset] & 0x0F;
  start = offset + 1;
  if (count == 0x0F) {
    // The low nibble of the integer's marker is the power of two of its size. For bytes 5F 10 14,
    // size is 1, count is 20 and start ends three bytes past the string's marker.
    const std::size_t size = std::size_t{1} << (bytes[start] & 0x0F);
    count = static_cast<std::size_t>(internal::readBigEndian(bytes + start + 1, size));
    start += 1 + size;
  }
  return count;
}

}  // namespace

// Gives a view only when the stored bytes are already UTF-8; UTF-16 text has no such bytes to
// point at and needs decodedText. The result borrows the file's bytes and lasts no longer than
// they do.
std::optional<std::string_view> BinaryString::view() const {
  if (utf16_) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes_), count_);
}

std::string BinaryString::decodedText() const {
  return internal::decodedText({bytes_, count_, utf16_});
}

bool BinaryString::equals(std::string_view utf8) const {
  // The count is tested first, so memcmp never reads past the shorter text.
  if (!utf16_) return count_ == utf8.size() && std::memcmp(bytes_, utf8.data(), count_) == 0;
  return internal::textEquals({bytes_, count_, utf16_}, utf8);
}

std::variant<BinaryView, Error> BinaryView::open(std::span<const std::uint8_t> bytes) {
  internal::BinaryLayout layout;
  if (auto error = internal::checkBinary(bytes, layout)) return *std::move(error);
  // The layout is taken over only once the check has accepted the bytes, because object() and
  // referenceAt() use these sizes and positions without testing bounds.
  BinaryView view(bytes);
  view.offsetSize_ = layout.offsetSize;
  view.refSize_ = layout.refSize;
  view.offsetTable_ = layout.offsetTable;
  view.topObject_ = layout.topObject;
  return view;
}

BinaryNode BinaryView::root() const { return object(topObject_); }

// Turns an object number into a node through the offset table. With the table at 100 and 2-byte
// offsets, object 3 has its offset in bytes 106 and 107.
inline BinaryNode BinaryView::object(std::uint64_t index) const {
  // Every object reachable from the top was checked, its offset among them.
  const std::size_t entry = offsetTable_ + static_cast<std::size_t>(index) * offsetSize_;
  return BinaryNode(
      *this, static_cast<std::size_t>(internal::readBigEndian(bytes_.data() + entry, offsetSize_)));
}

// position is a byte position in the file, not the ordinal of a reference; callers scale by
// refSize_ themselves.
inline std::uint64_t BinaryView::referenceAt(std::size_t position) const {
  return internal::readBigEndian(bytes_.data() + position, refSize_);
}

inline BinaryNode BinaryView::referenced(std::size_t position) const {
  return object(referenceAt(position));
}

// Meaningful only for objects whose low nibble is a count: strings, data, arrays and dictionaries.
// On the boolean marker 0x09 it would give 9.
std::size_t BinaryNode::count(std::size_t& start) const {
  return sizedCount(view_->bytes_.data(), offset_, start);
}

Value::Kind BinaryNode::kind() const {
  // Only the kinds that a checked file holds.
  switch (view_->bytes_[offset_] & 0xF0) {
    case 0x00:
      return Value::Kind::boolean;
    case 0x10:
      return Value::Kind::integer;
    case 0x20:
      return Value::Kind::real;
    case 0x30:
      return Value::Kind::date;
    case 0x40:
      return Value::Kind::data;
    case kAsciiString:
    case kUtf16String:
      return Value::Kind::string;
    case kArray:
      return Value::Kind::array;
    // Dictionaries are reached by elimination, so a further kind let through by the check would
    // need a case of its own above.
    default:
      return Value::Kind::dictionary;
  }
}

std::optional<bool> BinaryNode::boolean() const {
  const std::uint8_t marker = view_->bytes_[offset_];
  if ((marker & 0xF0) != 0x00) return std::nullopt;
  // Null shares this high nibble but is refused by the check, which leaves 0x08 for false and 0x09
  // for true.
  return marker == 0x09;
}

std::optional<BinaryString> BinaryNode::string() const {
  const std::uint8_t* bytes = view_->bytes_.data();
  const std::uint8_t type = bytes[offset_] & 0xF0;
  if (type != kAsciiString && type != kUtf16String) return std::nullopt;
  std::size_t start = 0;
  const std::size_t units = sizedCount(bytes, offset_, start);
  return BinaryString(bytes + start, units, type == kUtf16String);
}

std::optional<BinaryArray> BinaryNode::array() const {
  const std::uint8_t* bytes = view_->bytes_.data();
  if ((bytes[offset_] & 0xF0) != kArray) return std::nullopt;
  std::size_t refs = 0;
  const std::size_t elements = sizedCount(bytes, offset_, refs);
  return BinaryArray(*view_, refs, elements);
}

// Gives nothing both when the node is not a dictionary and when the key is absent; a caller that
// must tell these apart has to test the kind.
std::optional<BinaryNode> BinaryNode::find(std::string_view key) const {
  const std::uint8_t* bytes = view_->bytes_.data();
  if ((bytes[offset_] & 0xF0) != kDictionary) return std::nullopt;
  std::size_t refs = 0;
  // All key references come first, then all value references in the same order. With 3 entries,
  // 1-byte references and refs at 50, key 1 is at 51 and its value at 54.
  const std::size_t entries = sizedCount(bytes, offset_, refs);
  const std::size_t refSize = view_->refSize_;
  for (std::size_t i = 0; i < entries; ++i) {
    const BinaryNode name = view_->referenced(refs + i * refSize);
    bool match = false;
    if ((bytes[name.offset_] & 0xF0) == kAsciiString) {
      // Bytes in place: told apart by their count first.
      std::size_t start = 0;
      match = sizedCount(bytes, name.offset_, start) == key.size() &&
              std::memcmp(bytes + start, key.data(), key.size()) == 0;
    } else {
      match = name.string()->equals(key);
    }
    // The keys are distinct texts, so the first match is the only one.
    if (match) return view_->referenced(refs + (entries + i) * refSize);
  }
  return std::nullopt;
}

// Looks up several keys in one pass over the entries, stopping once all are found. values runs
// parallel to keys and must be at least as long; an absent key leaves its slot empty.
void BinaryNode::findAll(std::span<const std::string_view> keys,
                         std::span<std::optional<BinaryNode>> values) const {
  std::fill(values.begin(), values.end(), std::nullopt);
  const std::uint8_t* bytes = view_->bytes_.data();
  if ((bytes[offset_] & 0xF0) != kDictionary) return;
  std::size_t refs = 0;
  const std::size_t entries = sizedCount(bytes, offset_, refs);
  const std::size_t refSize = view_->refSize_;
  std::size_t missing = keys.size();
  for (std::size_t i = 0; i < entries && missing != 0; ++i) {
    const BinaryNode name = view_->referenced(refs + i * refSize);
    std::size_t start = 0;
    const std::size_t count = sizedCount(bytes, name.offset_, start);
    const bool inPlace = (bytes[name.offset_] & 0xF0) == kAsciiString;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const std::string_view key = keys[k];
      // Bytes in place are told apart by their count first.
      const bool match =
          inPlace ? count == key.size() && std::memcmp(bytes + start, key.data(), count) == 0
                  : !values[k] && name.string()->equals(key);
      if (!match) continue;
      // The keys of both are distinct texts: this entry is the only one for keys[k],
      // and keys[k] the only key it matches.
      values[k] = view_->referenced(refs + (entries + i) * refSize);
      --missing;
      break;
    }
  }
}

// places is read and updated. A remembered object number stands for the key's text with no
// comparison, so places must stay with one file and one list of keys, and a fresh place must not
// name an object that is some other key.
void BinaryNode::findAll(std::span<const std::string_view> keys,
                         std::span<std::optional<BinaryNode>> values,
                         std::span<BinaryKeyPlace> places) const {
  const std::uint8_t* bytes = view_->bytes_.data();
  if ((bytes[offset_] & 0xF0) != kDictionary) {
    std::fill(values.begin(), values.end(), std::nullopt);
    return;
  }
  std::size_t refs = 0;
  const std::size_t entries = sizedCount(bytes, offset_, refs);
  const std::size_t refSize = view_->refSize_;
  // The usual case first: every key at the entry where it was last, in the same object.
  std::size_t k = 0;
  for (; k < keys.size(); ++k) {
    const BinaryKeyPlace place = places[k];
    if (place.entry >= entries ||
        view_->referenceAt(refs + place.entry * refSize) != place.object) {
      break;
    }
    values[k] = view_->referenced(refs + (entries + place.entry) * refSize);
  }
  if (k == keys.size()) return;

  // The quick pass may have filled some slots before it stopped, so they are cleared and the
  // search starts over.
  std::fill(values.begin(), values.end(), std::nullopt);
  std::size_t missing = keys.size();
  for (std::size_t i = 0; i < entries && missing != 0; ++i) {
    const std::uint64_t key = view_->referenceAt(refs + i * refSize);
    // A key object already known is recognized by number even if its entry moved: object 7, last
    // at entry 2 and now at entry 1, is matched here without reading its text.
    k = 0;
    while (k < keys.size() && places[k].object != key) ++k;
    if (k == keys.size()) {
      // A key object not seen before: found by its text.
      const BinaryNode name = view_->object(key);
      std::size_t start = 0;
      const std::size_t count = sizedCount(bytes, name.offset_, start);
      const bool inPlace = (bytes[name.offset_] & 0xF0) == kAsciiString;
      for (k = 0; k < keys.size(); ++k) {
        const std::string_view wanted = keys[k];
        if (inPlace
                ? count == wanted.size() && std::memcmp(bytes + start, wanted.data(), count) == 0
                : !values[k] && name.string()->equals(wanted)) {
          break;
        }
      }
      if (k == keys.size()) continue;
    }
    // The keys of both are distinct texts: this entry is the only one for keys[k],
    // and keys[k] the only key it matches.
    places[k] = {key, i};
    values[k] = view_->referenced(refs + (entries + i) * refSize);
    --missing;
  }
}

// Takes a bare offset so that no node need be built. On false, text is left as it was.
inline bool BinaryNode::stringAt(std::size_t offset, BinaryString& text) const {
  const std::uint8_t* bytes = view_->bytes_.data();
  const std::uint8_t type = bytes[offset] & 0xF0;
  if (type != kAsciiString && type != kUtf16String) return false;
  std::size_t start = 0;
  const std::size_t units = sizedCount(bytes, offset, start);
  text = BinaryString(bytes + start, units, type == kUtf16String);
  return true;
}

// Reads the values at the remembered places. A template size of 0 means the view's own size is
// used; other sizes are constants the compiler can fold into the reads. The node must already be
// known to be a dictionary.
template <std::size_t kRefSize, std::size_t kOffsetSize>
BinaryNode::PlacedStrings BinaryNode::placedStrings(std::span<BinaryString> texts,
                                                    std::span<const BinaryKeyPlace> places) const {
  const std::uint8_t* bytes = view_->bytes_.data();
  std::size_t refs = 0;
  const std::size_t entries = sizedCount(bytes, offset_, refs);
  const std::size_t refSize = kRefSize != 0 ? kRefSize : view_->refSize_;
  const std::size_t offsetSize = kOffsetSize != 0 ? kOffsetSize : view_->offsetSize_;
  const std::uint8_t* const keyRefs = bytes + refs;
  const std::uint8_t* const valueRefs = keyRefs + entries * refSize;
  const std::uint8_t* const offsets = bytes + view_->offsetTable_;
  for (std::size_t k = 0; k < places.size(); ++k) {
    const BinaryKeyPlace place = places[k];
    if (place.entry >= entries ||
        internal::readBigEndian(keyRefs + place.entry * refSize, refSize) != place.object) {
      // The key may still be elsewhere in the dictionary, so this outcome calls for a search,
      // whereas notStrings is final: the key was found and its value is no string.
      return PlacedStrings::moved;
    }
    // Every object reachable from the top was checked, its offset among them.
    const std::uint64_t value = internal::readBigEndian(valueRefs + place.entry * refSize, refSize);
    const auto offset = static_cast<std::size_t>(internal::readBigEndian(
        offsets + static_cast<std::size_t>(value) * offsetSize, offsetSize));
    if (!stringAt(offset, texts[k])) return PlacedStrings::notStrings;
  }
  return PlacedStrings::found;
}

// True only if every key is present with a string value. keys, texts and places run parallel and
// need equal lengths. On false, some texts may already have been overwritten, so none should be
// used.
bool BinaryNode::findStrings(std::span<const std::string_view> keys, std::span<BinaryString> texts,
                             std::span<BinaryKeyPlace> places) const {
  if (!isDictionary()) return false;
  // The usual case first: every key at the entry where it was last, in the same object;
  // the references and offsets of a small file are read at their sizes.
  const std::size_t refSize = view_->refSize_;
  const std::size_t offsetSize = view_->offsetSize_;
  PlacedStrings placed = PlacedStrings::moved;
  if (refSize == 1 && offsetSize == 1) {
    placed = placedStrings<1, 1>(texts, places);
  } else if (refSize == 1 && offsetSize == 2) {
    placed = placedStrings<1, 2>(texts, places);
  } else {
    placed = placedStrings<0, 0>(texts, places);
  }
  if (placed != PlacedStrings::moved) return placed == PlacedStrings::found;

  std::array<std::optional<BinaryNode>, 8> found;
  // The search works in a fixed array to avoid allocating, so it serves at most eight keys; a
  // longer list ends in false here.
  if (keys.size() > found.size()) return false;
  const std::span<std::optional<BinaryNode>> values(found.data(), keys.size());
  // Also refreshes places, so the next dictionary laid out alike takes the quick path.
  findAll(keys, values, places);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (!values[k] || !stringAt(values[k]->offset_, texts[k])) return false;
  }
  return true;
}

// index must be below the element count, as it is not tested here. With refs_ at 40 and 2-byte
// references, element 3 is read from bytes 46 and 47.
BinaryNode BinaryArray::operator[](std::size_t index) const {
  return view_->referenced(refs_ + index * view_->refSize_);
}

}  // namespace orvane::plist
