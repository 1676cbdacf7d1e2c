// The binary property-list format ("bplist00"): our own writer and reader, used by
// plist::encodeBinary and plist::decode. Internal to the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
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
