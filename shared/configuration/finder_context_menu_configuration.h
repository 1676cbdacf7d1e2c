// FinderContextMenuConfiguration: the record the containing app shares with the
// extension: settings, the language of the titles, and the request token.
#pragma once

#include <string>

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

  friend bool operator==(const FinderContextMenuConfiguration& a,
                         const FinderContextMenuConfiguration& b);

  // A dictionary with "settings", "languageCode" and "token" (the UUID's upper-case text).
  plist::Value encode() const;
  // All three keys required; the first failure is reported with its key path.
  static Decoded<FinderContextMenuConfiguration> decode(const plist::Value& value);
  // The same, moving the texts out of value instead of copying them; value is left
  // valid but unspecified.
  static Decoded<FinderContextMenuConfiguration> decode(plist::Value&& value);

 private:
  FinderContextMenuSettings settings_;
  std::string languageCode_;
  UUID token_;
};

}  // namespace orvane
