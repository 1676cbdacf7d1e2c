// Decodes arbitrary bytes as a stored configuration: a property list in any format,
// then the record. Decoding the bytes in place (decodeData) must give what decoding
// the tree gives: the same record, field for field, or the same failure. A record
// that decodes must survive encode and decode unchanged.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "platform/foundation/property_list.h"
#include "shared/configuration/finder_context_menu_configuration.h"

namespace {

using orvane::DecodingError;
using orvane::FinderContextMenuConfiguration;

// The same record byte for byte (operator== allows canonically equivalent texts).
bool identical(const FinderContextMenuConfiguration& a, const FinderContextMenuConfiguration& b) {
  const auto& left = a.settings().favoriteApps();
  const auto& right = b.settings().favoriteApps();
  if (a.settings().isEnabled() != b.settings().isEnabled() ||
      a.languageCode() != b.languageCode() || !(a.token() == b.token()) ||
      left.size() != right.size()) {
    return false;
  }
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (left[i].bundleIdentifier() != right[i].bundleIdentifier() ||
        left[i].name() != right[i].name() || !(left[i].url() == right[i].url())) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto inPlace = FinderContextMenuConfiguration::decodeData(bytes);
  auto value = orvane::plist::decode(bytes);
  auto* tree = std::get_if<orvane::plist::Value>(&value);
  if (!tree) {
    const auto* error = std::get_if<DecodingError>(&inPlace);
    if (!error || error->description() != std::get<orvane::plist::Error>(value).message)
      std::abort();
    return 0;
  }
  auto decoded = FinderContextMenuConfiguration::decode(*tree);
  auto* configuration = std::get_if<FinderContextMenuConfiguration>(&decoded);
  if (!configuration) {
    const auto* error = std::get_if<DecodingError>(&inPlace);
    if (!error || !(*error == std::get<DecodingError>(decoded))) std::abort();
    return 0;
  }
  const auto* same = std::get_if<FinderContextMenuConfiguration>(&inPlace);
  if (!same || !identical(*same, *configuration)) std::abort();

  auto encodedBytes = orvane::plist::encodeBinary(configuration->encode());
  auto* encoded = std::get_if<orvane::plist::Data>(&encodedBytes);
  // A decoded text may hold a NUL, which the binary writer refuses; nothing else may fail.
  if (!encoded) return 0;
  auto reread = orvane::plist::decode(*encoded);
  auto* retree = std::get_if<orvane::plist::Value>(&reread);
  if (!retree) std::abort();
  auto redecoded = FinderContextMenuConfiguration::decode(*retree);
  auto* again = std::get_if<FinderContextMenuConfiguration>(&redecoded);
  if (!again || !(*again == *configuration)) std::abort();
  auto rereadInPlace = FinderContextMenuConfiguration::decodeData(*encoded);
  auto* againInPlace = std::get_if<FinderContextMenuConfiguration>(&rereadInPlace);
  if (!againInPlace || !identical(*againInPlace, *again)) std::abort();
  return 0;
}
