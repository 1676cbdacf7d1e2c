#include "app/configuration_setup.h"

#include <cstdlib>
#include <unordered_set>
#include <variant>

#include "app/app_paths.h"
#include "app/configuration_lock.h"
#include "app/printable.h"
#include "platform/foundation/text.h"
#include "shared/configuration/finder_context_menu_store.h"
#include "shared/paths/finder_context_menu_paths.h"

namespace orvane::app {

namespace {

constexpr std::string_view configurationKey = "configuration";

std::string configurationFileText() {
  return preferenceFile(FinderContextMenuStore::preferenceDomain).string();
}

// Why the value stored under "configuration" does not load, or none when nothing is
// stored there. `load` has just synchronised the domain.
std::optional<std::string> unreadableStoredValue(Preferences& preferences) {
  const auto value =
      preferences.copyValue(configurationKey, FinderContextMenuStore::preferenceDomain);
  if (!value) return std::nullopt;
  const plist::Data* data = value->data();
  if (!data) return std::string("the stored value is not data");
  auto decoded = plist::decode(*data);
  if (const auto* error = std::get_if<plist::Error>(&decoded)) return error->message;
  auto record = FinderContextMenuConfiguration::decode(std::get<plist::Value>(decoded));
  if (const auto* error = std::get_if<DecodingError>(&record)) return error->description();
  return std::string("it does not decode");
}

void reportUnreadable(AppContext& context, const std::string& reason) {
  context.fail("the stored configuration in " + configurationFileText() + " cannot be read (" +
               reason + "); nothing was changed. Move that file away to start afresh.");
}

// Saves the configuration of a new user: the menu switched on, the locale's language.
std::optional<FinderContextMenuConfiguration> saveFirstConfiguration(AppContext& context) {
  const std::string language = localeLanguageCode();
  FinderContextMenuSettings settings(true);
  if (!saveConfiguration(context, settings, language)) return std::nullopt;
  auto saved =
      FinderContextMenuStore::load(FinderContextMenuStore::preferenceDomain, context.preferences);
  if (!saved) {
    context.fail("the configuration was saved but cannot be read back from " +
                 configurationFileText());
    return std::nullopt;
  }
  context.note("first run: saved a configuration with the menu switched on and " +
               titleLanguage(language) + " titles (language \"" + language + "\") in " +
               configurationFileText());
  return saved;
}

}  // namespace

std::string localeLanguageCode() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    return text::asciiLowercase(value).starts_with("zh") ? "zh" : "en";
  }
  return "en";
}

std::string titleLanguage(std::string_view languageCode) {
  return text::asciiLowercase(languageCode).starts_with("zh") ? "Chinese" : "English";
}

std::optional<FinderContextMenuConfiguration> loadOrSetUp(AppContext& context) {
  std::optional<FinderContextMenuConfiguration> result;
  bool missing = false;
  const auto loadExisting = [&] {
    result =
        FinderContextMenuStore::load(FinderContextMenuStore::preferenceDomain, context.preferences);
    if (result) return;
    if (auto reason = unreadableStoredValue(context.preferences)) {
      reportUnreadable(context, *reason);
      return;
    }
    missing = true;
  };
  loadExisting();
  if (!missing) return result;
  // Each first save draws a new token, so of several commands that find nothing stored
  // only the first may save; under the lock the others load what it saved.
  withConfigurationLock(context, [&] {
    missing = false;
    loadExisting();
    if (missing) result = saveFirstConfiguration(context);
  });
  return result;
}

std::optional<FinderContextMenuConfiguration> loadStored(AppContext& context) {
  if (auto stored = FinderContextMenuStore::load(FinderContextMenuStore::preferenceDomain,
                                                 context.preferences))
    return stored;
  if (auto reason = unreadableStoredValue(context.preferences)) {
    reportUnreadable(context, *reason);
  } else {
    context.fail(
        "no configuration is stored yet, so no request can be checked; run `orvane "
        "status` once to set it up");
  }
  return std::nullopt;
}

bool saveConfiguration(AppContext& context, const FinderContextMenuSettings& settings,
                       std::string_view languageCode) {
  if (!FinderContextMenuStore::save(
          settings, languageCode, FinderContextMenuStore::preferenceDomain, context.preferences)) {
    context.fail("could not save the configuration in " + configurationFileText() +
                 "; check that the folder is writable and the disk not full. The stored "
                 "configuration was left as it was.");
    return false;
  }
  return true;
}

std::vector<std::string> droppedFavorites(const std::vector<FinderFavoriteApp>& wanted,
                                          const std::vector<FinderFavoriteApp>& kept) {
  std::vector<std::string> reasons;
  std::unordered_set<std::string> accepted;
  std::size_t keptIndex = 0;
  for (const auto& app : wanted) {
    if (keptIndex < kept.size() && kept[keptIndex] == app) {
      accepted.insert(app.bundleIdentifier());
      ++keptIndex;
      continue;
    }
    const std::string label =
        app.name().empty() ? "\"" + printable(app.bundleIdentifier()) + "\""
                           : printable(app.name()) + " (" + printable(app.bundleIdentifier()) + ")";
    std::string reason;
    if (app.bundleIdentifier().empty()) {
      reason = "an entry without an identifier was dropped";
    } else if (app.name().empty()) {
      reason = label + " was dropped: it has no name";
    } else if (!FinderContextMenuPaths::isLocalFile(app.url()) ||
               text::asciiLowercase(app.url().pathExtension()) != "app") {
      reason = label + " was dropped: its location is not a local \".app\" bundle";
    } else if (accepted.contains(app.bundleIdentifier())) {
      reason = label + " is already a favourite";
    } else {
      reason = "refused: the menu holds at most " +
               std::to_string(FinderContextMenuSettings::maximumFavorites) +
               " favourites; remove one first with `orvane favorites remove`";
    }
    reasons.push_back(std::move(reason));
  }
  return reasons;
}

}  // namespace orvane::app
