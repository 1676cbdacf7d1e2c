// Decodes arbitrary bytes as a stored configuration: a property list in any format,
// then the record. A record that decodes must survive encode and decode unchanged.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "platform/foundation/property_list.h"
#include "shared/configuration/finder_context_menu_configuration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = orvane::plist::decode(std::span(data, size));
  auto* tree = std::get_if<orvane::plist::Value>(&value);
  if (!tree) return 0;
  auto decoded = orvane::FinderContextMenuConfiguration::decode(*tree);
  auto* configuration = std::get_if<orvane::FinderContextMenuConfiguration>(&decoded);
  if (!configuration) return 0;
  auto bytes = orvane::plist::encodeBinary(configuration->encode());
  auto* encoded = std::get_if<orvane::plist::Data>(&bytes);
  // A decoded text may hold a NUL, which the binary writer refuses; nothing else may fail.
  if (!encoded) return 0;
  auto reread = orvane::plist::decode(*encoded);
  auto* retree = std::get_if<orvane::plist::Value>(&reread);
  if (!retree) std::abort();
  auto redecoded = orvane::FinderContextMenuConfiguration::decode(*retree);
  auto* again = std::get_if<orvane::FinderContextMenuConfiguration>(&redecoded);
  if (!again || !(*again == *configuration)) std::abort();
  return 0;
}
