// DecodingError: why a stored record could not be decoded, and where
// ("settings.favoriteApps[3]: missing \"name\"").
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/foundation/binary_property_list_view.h"
#include "platform/foundation/property_list.h"

namespace orvane {

struct DecodingError {
  std::string path;     // the key path, "" for the top level
  std::string message;  // what was wrong there
  std::string description() const { return path.empty() ? message : path + ": " + message; }

  // The same failure seen from the container that holds the failed value under key
  // ("isEnabled" becomes "settings.isEnabled") or at index ("[3].name").
  DecodingError underKey(std::string_view key) const;
  DecodingError atIndex(std::size_t index) const;

  // `missing "key"`, at the container that lacks it.
  static DecodingError missingKey(std::string_view key);
  // `expected <wanted>, found <kind of found>`, at the value itself.
  static DecodingError wrongKind(std::string_view wanted, const plist::Value& found);
  static DecodingError wrongKind(std::string_view wanted, const plist::BinaryNode& found);

  friend bool operator==(const DecodingError&, const DecodingError&) = default;
};

// A decoded value or the reason it could not be decoded.
template <typename T>
using Decoded = std::variant<T, DecodingError>;

// Steps that the records' decoders share. The decoders read either a plist::Value
// tree or a checked binary property list in place (plist::BinaryNode); every step
// here gives the same outcome for both.
namespace decoding {

// None when value is a dictionary, else the error saying what it is instead.
std::optional<DecodingError> expectDictionary(const plist::Value& value);
inline std::optional<DecodingError> expectDictionary(const plist::BinaryNode& value) {
  if (value.isDictionary()) return std::nullopt;
  return DecodingError::wrongKind("a dictionary", value);
}

// Where the string under key of a dictionary lies; a missing key or a value of another
// kind is an error (at the dictionary, or at the key). The mutable form is for a decoder
// that was handed the tree and moves the text out (takeString).
Decoded<const std::string*> findRequiredString(const plist::Value& dictionary,
                                               std::string_view key);
Decoded<std::string*> findRequiredString(plist::Value& dictionary, std::string_view key);
Decoded<plist::BinaryString> findRequiredString(const plist::BinaryNode& dictionary,
                                                std::string_view key);

// The strings under each of keys (distinct texts), as findRequiredString gives them
// one at a time: the error is that of the first key, in the order of keys, that
// fails. A binary dictionary is read in one pass over its entries.
template <typename Dictionary, typename Text, std::size_t N>
std::optional<DecodingError> findRequiredStrings(Dictionary& dictionary,
                                                 const std::array<std::string_view, N>& keys,
                                                 std::array<Text, N>& texts) {
  for (std::size_t i = 0; i < N; ++i) {
    auto found = findRequiredString(dictionary, keys[i]);
    if (auto* error = std::get_if<DecodingError>(&found)) return std::move(*error);
    texts[i] = std::get<0>(found);
  }
  return std::nullopt;
}

// The texts of the values found under keys, or the error for the first key that is
// missing or holds something other than a string.
template <std::size_t N>
std::optional<DecodingError> requiredStrings(
    const std::array<std::string_view, N>& keys,
    const std::array<std::optional<plist::BinaryNode>, N>& values,
    std::array<plist::BinaryString, N>& texts) {
  for (std::size_t i = 0; i < N; ++i) {
    if (!values[i]) return DecodingError::missingKey(keys[i]);
    std::optional<plist::BinaryString> text = values[i]->string();
    if (!text) return DecodingError::wrongKind("a string", *values[i]).underKey(keys[i]);
    texts[i] = *text;
  }
  return std::nullopt;
}

template <std::size_t N>
std::optional<DecodingError> findRequiredStrings(const plist::BinaryNode& dictionary,
                                                 const std::array<std::string_view, N>& keys,
                                                 std::array<plist::BinaryString, N>& texts) {
  std::array<std::optional<plist::BinaryNode>, N> values;
  dictionary.findAll(keys, values);
  return requiredStrings(keys, values, texts);
}

// The same, with the places of the keys that findAll carries from one dictionary of a
// view to the next.
template <std::size_t N>
std::optional<DecodingError> findRequiredStrings(const plist::BinaryNode& dictionary,
                                                 const std::array<std::string_view, N>& keys,
                                                 std::array<plist::BinaryString, N>& texts,
                                                 std::array<plist::BinaryKeyPlace, N>& places) {
  if (dictionary.findStrings(keys, texts, places)) return std::nullopt;
  // Which one fails, and how.
  std::array<std::optional<plist::BinaryNode>, N> values;
  dictionary.findAll(keys, values, places);
  return requiredStrings(keys, values, texts);
}

// A text for a decoded record: copied out of a tree the decoder only reads, moved out
// of one it was handed (which is left valid but unspecified), built from the bytes of
// a binary property list.
inline std::string takeString(const std::string* text) { return *text; }
inline std::string takeString(std::string* text) { return std::move(*text); }
inline std::string takeString(const plist::BinaryString& text) { return text.text(); }

// Whether a decoder of Tree moves the texts out of it: only out of a tree handed over.
template <typename Tree>
inline constexpr bool takesTexts = std::is_same_v<Tree, plist::Value>;

}  // namespace decoding

}  // namespace orvane
