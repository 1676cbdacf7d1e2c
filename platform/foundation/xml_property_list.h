// XML property lists, read through libplist after a check of the text that keeps
// libplist away from what it handles badly. Internal to the platform layer.
#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "platform/foundation/property_list.h"

namespace orvane::plist::internal {

// Reads an XML property list (UTF-8). Refuses nesting deeper than maximumDepth, a
// malformed element structure, content after the root value, integer, real, date or
// data texts that libplist would silently read as another value, and a tree beyond
// the decoding budget.
std::variant<Value, Error> readXml(std::span<const std::uint8_t> bytes);

}  // namespace orvane::plist::internal
