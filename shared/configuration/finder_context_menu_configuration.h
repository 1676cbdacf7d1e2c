// FinderContextMenuConfiguration: the record the containing app shares with the
// extension: settings, the language of the titles, and the request token.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "platform/foundation/binary_property_list_view.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/uuid.h"
#include "shared/configuration/decoding_error.h"
#include "shared/configuration/finder_context_menu_settings.h"

namespace orvane {

class FinderContextMenuConfiguration {
 public:
  // Stores the values unchanged.
  FinderContextMenuConfiguration(FinderContextMenuSettings settings, std::string languageCode,
                                 UUID token);

  const FinderContextMenuSettings& settings() const { return settings_; }
  const std::string& languageCode() const { return languageCode_; }
  const UUID& token() const { return token_; }
  // The settings, moved out of a record that is going away.
  FinderContextMenuSettings takeSettings() && { return std::move(settings_); }

  friend bool operator==(const FinderContextMenuConfiguration& a,
                         const FinderContextMenuConfiguration& b);

  // A dictionary with "settings", "languageCode" and "token" (the UUID's upper-case text).
  plist::Value encode() const;
  // All three keys required; the first failure is reported with its key path.
  static Decoded<FinderContextMenuConfiguration> decode(const plist::Value& value);
  // The same, moving the texts out of value instead of copying them; value is left
  // valid but unspecified.
  static Decoded<FinderContextMenuConfiguration> decode(plist::Value&& value);
  // The same, read in place from a binary property list.
  static Decoded<FinderContextMenuConfiguration> decode(const plist::BinaryNode& value);
  // The record stored as a property list in bytes, with the outcome of plist::decode
  // then decode: a binary property list is read in place, any other form through the
  // tree. A property list that does not read gives its Error's message at the top level.
  static Decoded<FinderContextMenuConfiguration> decodeData(std::span<const std::uint8_t> bytes);

 private:
  FinderContextMenuSettings settings_;
  std::string languageCode_;
  UUID token_;
};

}  // namespace orvane
