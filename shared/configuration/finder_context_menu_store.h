// FinderContextMenuStore: the shared configuration under the key "configuration" of a
// preference domain, stored as a binary property list in a data value.
#pragma once

#include <optional>
#include <string_view>

#include "platform/preferences/preferences.h"
#include "shared/configuration/finder_context_menu_configuration.h"
#include "shared/configuration/finder_context_menu_settings.h"

namespace orvane::FinderContextMenuStore {

inline constexpr std::string_view preferenceDomain = "com.orvane.app.finder-menu";

// Synchronises the domain and decodes the stored record afresh; none when nothing
// usable is stored (no value, not data, or data that does not decode).
std::optional<FinderContextMenuConfiguration> load(
    std::string_view domain = preferenceDomain, Preferences& preferences = Preferences::standard());

// Saves settings and language code with the stored token (a new random one when no
// record loads). True when the stored record already equals the new one (nothing is
// written) or the write was synchronised; false when encoding or synchronising failed,
// in which case the stored record is left as it was.
bool save(const FinderContextMenuSettings& settings, std::string_view languageCode,
          std::string_view domain = preferenceDomain,
          Preferences& preferences = Preferences::standard());

}  // namespace orvane::FinderContextMenuStore
