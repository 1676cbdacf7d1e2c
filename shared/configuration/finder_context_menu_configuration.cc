#include "shared/configuration/finder_context_menu_configuration.h"

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/foundation/text.h"

namespace orvane {
namespace {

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

// Both forms of decode: Tree is plist::Value (texts moved out) or const plist::Value.
template <typename Tree>
Decoded<FinderContextMenuConfiguration> decodeConfiguration(Tree& value) {
  if (auto error = decoding::expectDictionary(value)) return *std::move(error);

  auto* storedSettings = value.find(settingsKey);
  if (!storedSettings) return DecodingError::missingKey(settingsKey);
  auto settings = std::is_const_v<Tree>
                      ? FinderContextMenuSettings::decode(*storedSettings)
                      : FinderContextMenuSettings::decode(std::move(*storedSettings));
  if (auto* error = std::get_if<DecodingError>(&settings)) return error->underKey(settingsKey);

  auto languageCode = decoding::findRequiredString(value, languageCodeKey);
  if (auto* error = std::get_if<DecodingError>(&languageCode)) return std::move(*error);

  auto tokenText = decoding::findRequiredString(value, tokenKey);
  if (auto* error = std::get_if<DecodingError>(&tokenText)) return std::move(*error);
  // The text itself stays out of the message: it may be close to the real token.
  std::optional<UUID> token = UUID::parse(*std::get<0>(tokenText));
  if (!token) return DecodingError{std::string(tokenKey), "not a UUID"};

  return FinderContextMenuConfiguration(std::get<FinderContextMenuSettings>(std::move(settings)),
                                        decoding::takeString(*std::get<0>(languageCode)), *token);
}

}  // namespace

Decoded<FinderContextMenuConfiguration> FinderContextMenuConfiguration::decode(
    const plist::Value& value) {
  return decodeConfiguration(value);
}

Decoded<FinderContextMenuConfiguration> FinderContextMenuConfiguration::decode(
    plist::Value&& value) {
  return decodeConfiguration(value);
}

}  // namespace orvane
