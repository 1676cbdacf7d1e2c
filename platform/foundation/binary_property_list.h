// The binary property-list format ("bplist00"): our own writer and reader, used by
// plist::encodeBinary and plist::decode. Internal to the platform layer.
#pragma once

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
// Unicode or hold NUL, duplicate dictionary keys, and a container reached twice.
std::variant<Value, Error> readBinary(std::span<const std::uint8_t> bytes);

// Whether text is valid UTF-8 without NUL characters, the strings every format keeps.
bool isValidText(std::string_view text);

}  // namespace orvane::plist::internal
