/*
 * Looks up, changes and compares values of the property-list tree, and chooses a reader for
 * encoded bytes. Both find overloads and set scan a dictionary's entries from the front, so their
 * cost grows with its size. decode looks only at the leading bytes; the internal reader it picks
 * does the parsing.
 */
#include "platform/foundation/property_list.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/foundation/binary_property_list.h"
#include "platform/foundation/xml_property_list.h"

namespace orvane::plist {

const Value* Value::find(std::string_view key) const {
  const auto* entries = dictionary();
  if (entries == nullptr) return nullptr;
  for (const auto& [name, value] : *entries) {
    if (name == key) return &value;
  }
  return nullptr;
}

Value* Value::find(std::string_view key) {
  return const_cast<Value*>(std::as_const(*this).find(key));
}

void Value::set(std::string key, Value value) {
  auto* entries = dictionary();
  if (entries == nullptr) return;
  for (auto& [name, existing] : *entries) {
    if (name == key) {
      existing = std::move(value);
      return;
    }
  }
  entries->emplace_back(std::move(key), std::move(value));
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  const auto* left = a.dictionary();
  // With equal kinds, null here means that neither value is a dictionary, so the variants compare
  // directly; array elements come back through this operator.
  if (left == nullptr) return a.v_ == b.v_;
  const auto& right = *b.dictionary();
  if (left->size() != right.size()) return false;
  // Records usually compare against their own encoding, keys in the same order.
  if (std::equal(left->begin(), left->end(), right.begin())) return true;
  // Equal sizes and unique keys make one direction enough: {a:1, b:2} against {b:2, a:1} fails the
  // ordered test but passes here.
  return std::all_of(left->begin(), left->end(), [&b](const auto& entry) {
    const Value* other = b.find(entry.first);
    return other != nullptr && *other == entry.second;
  });
}

std::variant<Data, Error> encodeBinary(const Value& value) { return internal::writeBinary(value); }

std::variant<Value, Error> decode(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view binaryMagic = "bplist";
  if (bytes.empty()) return Error{"property list: no data"};
  if (bytes.size() >= binaryMagic.size() &&
      std::memcmp(bytes.data(), binaryMagic.data(), binaryMagic.size()) == 0) {
    return internal::readBinary(bytes);
  }
  std::size_t start = 0;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) start = 3;
  while (start < bytes.size() && (bytes[start] == ' ' || bytes[start] == '\t' ||
                                  bytes[start] == '\r' || bytes[start] == '\n')) {
    ++start;
  }
  // The byte-order mark and white space are skipped only to find the first character; the reader
  // gets the bytes from the beginning.
  if (start < bytes.size() && bytes[start] == '<') return internal::readXml(bytes);
  return Error{"property list: neither binary nor XML"};
}

}  // namespace orvane::plist
