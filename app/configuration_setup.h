// The shared configuration as the app reads and writes it: the first-run set-up,
// saving with a clear message on failure, and the favourites that normalisation drops.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_context.h"
#include "shared/configuration/finder_context_menu_configuration.h"
#include "shared/configuration/finder_context_menu_settings.h"

namespace orvane::app {

// "zh" when the user's locale (LC_ALL, else LC_MESSAGES, else LANG) starts with "zh"
// in any letter case, else "en".
std::string localeLanguageCode();

// The stored configuration. When none is stored, saves one with the menu switched on
// and the locale's language, and says so in one line on err; that save runs under the
// configuration lock, so commands started at once save one configuration and one
// token. A stored value that cannot be read is never replaced: that is reported as a
// failure, as is a failed save.
std::optional<FinderContextMenuConfiguration> loadOrSetUp(AppContext& context);

// The stored configuration without any set-up; a reported failure when there is none.
std::optional<FinderContextMenuConfiguration> loadStored(AppContext& context);

// Saves settings and language code (keeping the token); a reported failure when the
// save does not succeed.
bool saveConfiguration(AppContext& context, const FinderContextMenuSettings& settings,
                       std::string_view languageCode);

// `orvane reset`: when the stored configuration cannot be read, moves its file aside
// (kept as "<file>.damaged-<UTC time>") and saves a fresh configuration as a first run
// does; the app's other preference files that are damaged are moved aside too. A
// readable configuration is left alone; a folder that cannot be trusted is reported
// with the way to fix it.
void resetConfiguration(AppContext& context);

// Why each entry of `wanted` is missing from `kept`, the normalised form of `wanted`
// ("Text Editor (org.gnome.TextEditor) is already a favourite"), in input order.
std::vector<std::string> droppedFavorites(const std::vector<FinderFavoriteApp>& wanted,
                                          const std::vector<FinderFavoriteApp>& kept);

// "Chinese" for a code that gives Chinese titles, else "English".
std::string titleLanguage(std::string_view languageCode);

}  // namespace orvane::app
