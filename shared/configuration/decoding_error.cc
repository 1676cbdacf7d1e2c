/*
 * Makes the errors that decoders return and finds required strings in dictionaries. An error
 * starts at the place that failed, with an empty path, and each enclosing container puts its own
 * key or index in front as the error is passed outwards. The lookups for trees and for binary
 * nodes follow the same steps, so both forms give the same path and message.
 */
#include "shared/configuration/decoding_error.h"

namespace orvane {
namespace {

// Puts component before inner. A missing name in element 3 grows from "" to "[3]", then
// "favoriteApps[3]", then "settings.favoriteApps[3]": an empty inner adds no dot, and neither does
// one that starts with an index.
std::string joined(std::string component, const std::string& inner) {
  if (inner.empty()) return component;
  if (inner.front() != '[') component += '.';
  return component + inner;
}

std::string_view kindName(plist::Value::Kind kind) {
  switch (kind) {
    case plist::Value::Kind::dictionary:
      return "a dictionary";
    case plist::Value::Kind::array:
      return "an array";
    case plist::Value::Kind::string:
      return "a string";
    case plist::Value::Kind::boolean:
      return "a Boolean";
    case plist::Value::Kind::integer:
      return "an integer";
    case plist::Value::Kind::real:
      return "a real number";
    case plist::Value::Kind::data:
      return "data";
    case plist::Value::Kind::date:
      return "a date";
  }
  // Reached only by a value outside the listed kinds; with no default case, compilers can warn
  // when a new kind is not handled.
  return "an unknown value";
}

}  // namespace

DecodingError DecodingError::underKey(std::string_view key) const {
  return {joined(std::string(key), path), message};
}

DecodingError DecodingError::atIndex(std::size_t index) const {
  return {joined("[" + std::to_string(index) + "]", path), message};
}

DecodingError DecodingError::missingKey(std::string_view key) {
  return {"", "missing \"" + std::string(key) + "\""};
}

DecodingError DecodingError::wrongKind(std::string_view wanted, const plist::Value& found) {
  return {"", "expected " + std::string(wanted) + ", found " + std::string(kindName(found.kind()))};
}

DecodingError DecodingError::wrongKind(std::string_view wanted, const plist::BinaryNode& found) {
  return {"", "expected " + std::string(wanted) + ", found " + std::string(kindName(found.kind()))};
}

namespace decoding {

std::optional<DecodingError> expectDictionary(const plist::Value& value) {
  if (value.dictionary()) return std::nullopt;
  return DecodingError::wrongKind("a dictionary", value);
}

namespace {

// Both forms of findRequiredString on a tree: Tree is plist::Value or const plist::Value.
template <typename Tree>
auto findString(Tree& dictionary, std::string_view key)
    -> Decoded<decltype(dictionary.find(key)->string())> {
  // The pointer takes its constness from Tree, and the text found still belongs to the dictionary,
  // so it must be used before that entry is changed or destroyed.
  auto* value = dictionary.find(key);
  if (!value) return DecodingError::missingKey(key);
  auto* text = value->string();
  // The value exists, so the error names its key; a missing key is reported above with the path
  // left at the dictionary.
  if (!text) return DecodingError::wrongKind("a string", *value).underKey(key);
  return text;
}

}  // namespace

Decoded<const std::string*> findRequiredString(const plist::Value& dictionary,
                                               std::string_view key) {
  return findString(dictionary, key);
}

Decoded<std::string*> findRequiredString(plist::Value& dictionary, std::string_view key) {
  return findString(dictionary, key);
}

Decoded<plist::BinaryString> findRequiredString(const plist::BinaryNode& dictionary,
                                                std::string_view key) {
  const std::optional<plist::BinaryNode> value = dictionary.find(key);
  if (!value) return DecodingError::missingKey(key);
  std::optional<plist::BinaryString> text = value->string();
  if (!text) return DecodingError::wrongKind("a string", *value).underKey(key);
  return *text;
}

}  // namespace decoding
}  // namespace orvane
