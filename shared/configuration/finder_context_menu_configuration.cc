#include "shared/configuration/finder_context_menu_configuration.h"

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

Decoded<FinderContextMenuConfiguration> FinderContextMenuConfiguration::decode(
    const plist::Value& value) {
  if (auto error = decoding::expectDictionary(value)) return *error;

  const plist::Value* storedSettings = value.find(settingsKey);
  if (!storedSettings) return DecodingError::missingKey(settingsKey);
  auto settings = FinderContextMenuSettings::decode(*storedSettings);
  if (auto* error = std::get_if<DecodingError>(&settings)) return error->underKey(settingsKey);

  auto languageCode = decoding::requiredString(value, languageCodeKey);
  if (auto* error = std::get_if<DecodingError>(&languageCode)) return *error;

  auto tokenText = decoding::requiredString(value, tokenKey);
  if (auto* error = std::get_if<DecodingError>(&tokenText)) return *error;
  // The text itself stays out of the message: it may be close to the real token.
  std::optional<UUID> token = UUID::parse(std::get<std::string>(tokenText));
  if (!token) return DecodingError{std::string(tokenKey), "not a UUID"};

  return FinderContextMenuConfiguration(std::move(std::get<FinderContextMenuSettings>(settings)),
                                        std::move(std::get<std::string>(languageCode)), *token);
}

}  // namespace orvane
