// The binary property-list format ("bplist00"): our own writer and reader, used by
// plist::encodeBinary and plist::decode. Internal to the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/foundation/property_list.h"

namespace orvane::plist::internal {

// Writes value as "bplist00". Strings are written as ASCII when every character is
// ASCII, otherwise as UTF-16BE; equal strings (keys included) are stored once.
std::variant<Data, Error> writeBinary(const Value& value);

// Reads "bplist00" bytes. Besides the checks of plist::decode, refuses null, UID and
// set objects, 16-byte integers outside the int64 range, strings that are not valid
// Unicode or hold NUL, duplicate dictionary keys, a container reached twice, and a
// tree beyond the decoding budget.
std::variant<Value, Error> readBinary(std::span<const std::uint8_t> bytes);

// Where the parts of a "bplist00" file lie, as its trailer gives them.
struct BinaryLayout {
  std::size_t offsetSize = 0;
  std::size_t refSize = 0;
  std::uint64_t objectCount = 0;
  std::uint64_t topObject = 0;
  std::size_t offsetTable = 0;  // also the end of the object area
};

// Checks "bplist00" bytes as readBinary reads them, without building the tree: the
// same objects in the same order, the same checks and the same decoding budget, so it
// refuses exactly the bytes readBinary refuses, with the same Error. On success it
// gives the file's layout.
std::optional<Error> checkBinary(std::span<const std::uint8_t> bytes, BinaryLayout& layout);

// Reads a big-endian unsigned number of size (1 to 8) bytes.
inline std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t size) {
  // Offsets and references of a small file take one or two bytes.
  if (size == 1) return p[0];
  if (size == 2) return (std::uint64_t{p[0]} << 8) | p[1];
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = (value << 8) | p[i];
  return value;
}

// The text of a string object that has been checked: count bytes of UTF-8 (an ASCII
// object, which may hold UTF-8) or count UTF-16 big-endian units.
struct StoredText {
  const std::uint8_t* bytes;
  std::size_t count;
  bool utf16;
};

// The order of the texts' code points (that of their UTF-8 forms): negative, zero
// (the same text, whatever the forms) or positive.
int compareTexts(const StoredText& a, const StoredText& b);
// Whether the texts are the same once decoded.
inline bool sameText(const StoredText& a, const StoredText& b) {
  // In one form, the same text is the same bytes: UTF-8 and UTF-16 are both one to one.
  if (a.utf16 == b.utf16) {
    return a.count == b.count &&
           std::memcmp(a.bytes, b.bytes, a.utf16 ? 2 * a.count : a.count) == 0;
  }
  return compareTexts(a, b) == 0;
}
// Whether text, decoded, is utf8 byte for byte.
bool textEquals(const StoredText& text, std::string_view utf8);
// The text as UTF-8.
std::string decodedText(const StoredText& text);

// The memory a decoded tree may take, counted as its containers' slots
// (sizeof(Value) for an array element, a key and its value for a dictionary entry) and
// the bytes of its texts and data: a small multiple of the input's size, and a fixed
// allowance that small files with shared keys may use. Every reader refuses input
// beyond it before allocating for it. A property list in which one object is
// referenced a million times would otherwise decode into a million copies.
inline constexpr std::size_t decodedBytesPerInputByte = 16;
inline constexpr std::size_t decodedBytesAllowance = std::size_t{256} * 1024;
std::size_t decodingBudget(std::size_t inputSize);

// Whether text is valid UTF-8 without NUL characters, the strings every format keeps.
bool isValidText(std::string_view text);

}  // namespace orvane::plist::internal
