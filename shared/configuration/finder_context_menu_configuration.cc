/*
 * Turns the shared configuration record into a property list and back. Stored bytes enter through
 * decodeData, which chooses between reading a binary list in place and building a tree; both
 * routes, like the public decode overloads, end in the one template decodeConfiguration. That
 * template checks settings, language code and token in this order and stops at the first failure,
 * so a record is built only when all three are good.
 */
#include "shared/configuration/finder_context_menu_configuration.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/foundation/text.h"

namespace orvane {
namespace {

// Encoding, decoding and error paths share these keys; since all three are required, changing one
// makes records already stored fail to decode.
constexpr std::string_view settingsKey = "settings";
constexpr std::string_view languageCodeKey = "languageCode";
constexpr std::string_view tokenKey = "token";

}  // namespace

FinderContextMenuConfiguration::FinderContextMenuConfiguration(FinderContextMenuSettings settings,
                                                               std::string languageCode, UUID token)
    : settings_(std::move(settings)), languageCode_(std::move(languageCode)), token_(token) {}

bool operator==(const FinderContextMenuConfiguration& a, const FinderContextMenuConfiguration& b) {
  return a.settings_ == b.settings_ && text::equal(a.languageCode_, b.languageCode_) &&
         a.token_ == b.token_;
}

plist::Value FinderContextMenuConfiguration::encode() const {
  return plist::Dictionary{
      {std::string(settingsKey), settings_.encode()},
      {std::string(languageCodeKey), languageCode_},
      {std::string(tokenKey), token_.uuidString()},
  };
}

namespace {

std::optional<UUID> parseToken(const std::string* text) { return UUID::parse(*text); }
std::optional<UUID> parseToken(const plist::BinaryString& text) {
  // Parses the bytes where they lie when a view of them is available, and builds a string only
  // otherwise.
  if (const std::optional<std::string_view> bytes = text.view()) return UUID::parse(*bytes);
  return UUID::parse(text.text());
}

// Every form of decode: Tree is plist::Value (texts moved out), const plist::Value or
// const plist::BinaryNode.
template <typename Tree>
Decoded<FinderContextMenuConfiguration> decodeConfiguration(Tree& value) {
  if (auto error = decoding::expectDictionary(value)) return *std::move(error);

  // With both settings and token missing, the error names settings, because it is looked up first.
  auto storedSettings = value.find(settingsKey);
  if (!storedSettings) return DecodingError::missingKey(settingsKey);
  // Both branches are compiled for every Tree, but only plist::Value takes the moving one. Moving
  // empties just the settings entry, so the lookups of the other two keys below still work; if one
  // of them fails, the caller's tree has already lost its settings texts.
  auto settings = decoding::takesTexts<Tree>
                      ? FinderContextMenuSettings::decode(std::move(*storedSettings))
                      : FinderContextMenuSettings::decode(*storedSettings);
  // The nested decoder knows paths only from the settings down, so "favoriteApps[3]" becomes
  // "settings.favoriteApps[3]" here. The string lookups below add their own key, so their errors
  // pass through unchanged.
  if (auto* error = std::get_if<DecodingError>(&settings)) return error->underKey(settingsKey);

  auto languageCode = decoding::findRequiredString(value, languageCodeKey);
  if (auto* error = std::get_if<DecodingError>(&languageCode)) return std::move(*error);

  auto tokenText = decoding::findRequiredString(value, tokenKey);
  if (auto* error = std::get_if<DecodingError>(&tokenText)) return std::move(*error);
  // The text itself stays out of the message: it may be close to the real token.
  std::optional<UUID> token = parseToken(std::get<0>(tokenText));
  // The path is written out directly because the lookup succeeded and only the parse failed.
  if (!token) return DecodingError{std::string(tokenKey), "not a UUID"};

  return FinderContextMenuConfiguration(std::get<FinderContextMenuSettings>(std::move(settings)),
                                        decoding::takeString(std::get<0>(languageCode)), *token);
}

}  // namespace

Decoded<FinderContextMenuConfiguration> FinderContextMenuConfiguration::decode(
    const plist::Value& value) {
  return decodeConfiguration(value);
}

Decoded<FinderContextMenuConfiguration> FinderContextMenuConfiguration::decode(
    plist::Value&& value) {
  // A named rvalue reference is an lvalue, so Tree becomes plain plist::Value, the one form whose
  // texts are moved out.
  return decodeConfiguration(value);
}

Decoded<FinderContextMenuConfiguration> FinderContextMenuConfiguration::decode(
    const plist::BinaryNode& value) {
  return decodeConfiguration(value);
}

Decoded<FinderContextMenuConfiguration> FinderContextMenuConfiguration::decodeData(
    std::span<const std::uint8_t> bytes) {
  // plist::decode takes every "bplist" file for binary, and reads it as the view does.
  constexpr std::string_view binaryMagic = "bplist";
  // The size test must come first: std::equal would read past the end of an input shorter than the
  // six bytes of the magic.
  if (bytes.size() >= binaryMagic.size() &&
      std::equal(binaryMagic.begin(), binaryMagic.end(), bytes.begin())) {
    auto view = plist::BinaryView::open(bytes);
    // A damaged binary list fails here and is not tried again through the tree.
    if (auto* error = std::get_if<plist::Error>(&view)) return DecodingError{"", error->message};
    const plist::BinaryNode root = std::get<plist::BinaryView>(view).root();
    return decodeConfiguration(root);
  }
  auto tree = plist::decode(bytes);
  if (auto* error = std::get_if<plist::Error>(&tree)) return DecodingError{"", error->message};
  // The tree is not needed afterwards, so its texts are moved into the record.
  return decodeConfiguration(std::get<plist::Value>(tree));
}

}  // namespace orvane
