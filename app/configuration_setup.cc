/*
 * Loads, first creates, saves and resets the configuration in the store's preference domain, and
 * reports failures on the context. Each reader calls the store's load first; when that gives
 * nothing, a second walk over the stored value tells an empty domain from an unreadable one. That
 * difference decides everything after it: an empty domain may get a first configuration, an
 * unreadable one is left alone until a reset moves its file aside. Only loadOrSetUp takes the
 * configuration lock itself; saving and resetting run under whatever lock the caller already
 * holds.
 */
#include "app/configuration_setup.h"

#include <cstdlib>
#include <filesystem>
#include <unordered_set>
#include <utility>
#include <variant>

#include "app/app_paths.h"
#include "app/configuration_lock.h"
#include "app/printable.h"
#include "app/terminal_launcher.h"
#include "platform/foundation/text.h"
#include "platform/linux/file_preferences.h"
#include "shared/configuration/finder_context_menu_store.h"
#include "shared/paths/finder_context_menu_paths.h"
#include "shared/requests/finder_hidden_files_preference.h"

namespace orvane::app {

namespace {

constexpr std::string_view configurationKey = "configuration";

std::string configurationFileText() {
  return preferenceFile(FinderContextMenuStore::preferenceDomain).string();
}

// Why a stored configuration does not load, and what the person can do about it.
struct Unusable {
  // A clause without a final full stop, since reportUnreadable continues it with "; nothing was
  // changed."
  std::string description;
  // A full sentence, which ends the report.
  std::string wayOut;
  bool movable = false;  // `orvane reset` can move the shared domain's file aside
};

constexpr std::string_view resetWayOut =
    "Run `orvane reset` to move that file aside (it is kept beside it, renamed) and save a "
    "fresh configuration.";

// Sorts a file-level problem into two cases: a damaged file can be moved aside by a reset, while
// anything else is movable = false and passes on the problem's own fix.
Unusable fromProblem(const Preferences::Problem& problem) {
  if (problem.kind == Preferences::Problem::Kind::damagedFile) {
    return {"the stored configuration in " + printable(problem.path) + " cannot be read (it " +
                printable(problem.what) + ")",
            std::string(resetWayOut), true};
  }
  // When the problem lies with the folder itself, the message names it as the folder and then says
  // "it"; for another path the folder has to be spelled out as the place nothing is read from.
  const bool folder = problem.path == FilePreferences::userFolder().string();
  return {(folder ? "the preference folder " : "") + printable(problem.path) + " " +
              printable(problem.what) + ", so no configuration is read from " +
              (folder ? "it or saved in it" : "the preference folder or saved in it"),
          "To fix it, " + problem.fix + ".", false};
}

// Why the stored configuration does not load, or none when nothing is stored. `load`
// has just synchronised the domain.
std::optional<Unusable> unreadableStoredValue(Preferences& preferences) {
  constexpr std::string_view domain = FinderContextMenuStore::preferenceDomain;
  // File-level problems come first, because the checks below are about the content and would give
  // a misleading reason for a file that could not be read.
  if (auto problem = preferences.problem(domain)) return fromProblem(*problem);
  const auto unreadable = [](const std::string& reason) {
    return Unusable{"the stored configuration in " + configurationFileText() + " cannot be read (" +
                        reason + ")",
                    std::string(resetWayOut), true};
  };
  // From here on the value is taken apart one layer at a time (key, data, property list, record),
  // and the first layer that fails supplies the reason.
  const auto value = preferences.copyValue(configurationKey, domain);
  if (!value) {
    // Only the app writes this domain, and only its one key: other keys without it are
    // what is left of a damaged record, not an empty domain to set up afresh.
    const auto keys = preferences.copyKeyList(domain);
    // The only way to give none: callers take it as "nothing stored", and loadOrSetUp then saves
    // over the domain.
    if (keys.empty()) return std::nullopt;
    std::string names;
    // At most three names are quoted: keys a, b, c, d give "a", "b", "c", … in the message.
    for (std::size_t i = 0; i < keys.size() && i < 3; ++i) {
      names += (i == 0 ? "\"" : ", \"") + printable(keys[i]) + "\"";
    }
    if (keys.size() > 3) names += ", …";
    return unreadable("it holds no \"configuration\", only " + names);
  }
  const plist::Data* data = value->data();
  if (!data) return unreadable("the stored value is not data");
  auto decoded = plist::decode(*data);
  if (const auto* error = std::get_if<plist::Error>(&decoded)) {
    return unreadable(printable(error->message));
  }
  auto record = FinderContextMenuConfiguration::decode(std::get<plist::Value>(decoded));
  if (const auto* error = std::get_if<DecodingError>(&record)) {
    return unreadable(error->description());
  }
  // Every layer decoded here although the load gave nothing. A reason is still returned, since
  // none would let a first run replace the stored value.
  return unreadable("it does not decode");
}

void reportUnreadable(AppContext& context, const Unusable& unusable) {
  context.fail(unusable.description + "; nothing was changed. " + unusable.wayOut);
}

// Saves the configuration of a new user: the menu switched on, the locale's language.
std::optional<FinderContextMenuConfiguration> saveFirstConfiguration(AppContext& context) {
  const std::string language = localeLanguageCode();
  FinderContextMenuSettings settings(true);
  // saveConfiguration has already reported a failure, so none is passed on without a second
  // message.
  if (!saveConfiguration(context, settings, language)) return std::nullopt;
  // The record to return is read back from the store, because save tells only whether it succeeded
  // and the caller needs the configuration as stored.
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
  // The first variable that is set and not empty decides, even when it is not Chinese:
  // LC_ALL=en_US.UTF-8 with LANG=zh_CN.UTF-8 gives "en", while an empty LC_ALL lets LANG decide.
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

// Tries without the lock first, then checks again under it before saving. If the lock cannot be
// taken, withConfigurationLock has reported why and the result stays empty.
std::optional<FinderContextMenuConfiguration> loadOrSetUp(AppContext& context) {
  std::optional<FinderContextMenuConfiguration> result;
  // An empty result has two causes, and this tells them apart: true means nothing is stored, false
  // means the value is unreadable and has been reported.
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
  // A loaded or unreadable configuration ends here, so the usual run never waits for the lock.
  if (!missing) return result;
  // Each first save draws a new token, so of several commands that find nothing stored
  // only the first may save; under the lock the others load what it saved.
  withConfigurationLock(context, [&] {
    // The first attempt left this true, and loadExisting only ever sets it. Without clearing it, a
    // configuration that another command saved in the meantime would be loaded and then replaced
    // by a new one.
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
  // Must follow the load above, which brings the domain up to date before it is examined.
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

void resetConfiguration(AppContext& context) {
  constexpr std::string_view domain = FinderContextMenuStore::preferenceDomain;
  // Moving aside is an operation on files that only FilePreferences offers, so another kind of
  // store is refused before anything is touched.
  auto* files = dynamic_cast<FilePreferences*>(&context.preferences);
  if (!files) {
    context.fail("the configuration is not kept in preference files here; nothing was reset");
    return;
  }
  const bool readable = FinderContextMenuStore::load(domain, context.preferences).has_value();
  // None here means either a readable configuration or nothing stored at all. In the second case
  // nothing is moved and the function goes straight on to saving a fresh one.
  const auto unusable = readable ? std::nullopt : unreadableStoredValue(context.preferences);
  // Moving a file cannot cure this kind of problem, so the reset stops before it changes any file.
  if (unusable && !unusable->movable) {
    reportUnreadable(context, *unusable);
    return;
  }
  // Reports both outcomes itself and gives true only when the file was moved. The variant it
  // examines holds a message on failure and the new path on success.
  const auto moveAside = [&](std::string_view damaged, const char* name) {
    auto moved = files->moveAside(damaged);
    if (const auto* why = std::get_if<std::string>(&moved)) {
      context.fail(std::string("could not move the damaged ") + name +
                   " aside: " + printable(*why) + "; it was left as it was");
      return false;
    }
    context.out << "Moved the damaged " << name << " aside to "
                << printable(std::get<std::filesystem::path>(moved).string()) << ".\n";
    return true;
  };
  // If the damaged file cannot be moved, nothing is saved, which keeps the promise in the message
  // that it was left as it was.
  if (unusable && !moveAside(domain, "configuration")) return;

  // The app's other files start afresh too when they are damaged, so that every
  // command works again; readable ones are kept.
  bool movedOther = false;
  for (const auto& [other, name] :
       {std::pair{TerminalPreference::preferenceDomain, "app settings"},
        std::pair{FinderHiddenFilesPreference::preferenceDomain, "hidden-files preference"}}) {
    (void)context.preferences.synchronize(other);
    // These domains have not been loaded here, so they are synchronised just before their problem
    // is asked for.
    const auto problem = context.preferences.problem(other);
    if (problem && problem->kind == Preferences::Problem::Kind::damagedFile) {
      // moveAside stands on the left of || so that it runs for each damaged file. With the
      // operands swapped, moving the first file would short-circuit and skip the second.
      movedOther = moveAside(other, name) || movedOther;
    }
  }

  if (readable) {
    // "Nothing was reset" would be untrue once another file has been moved; moveAside has then
    // already said what happened.
    if (!movedOther) {
      context.out << "The stored configuration in " << configurationFileText()
                  << " reads normally; nothing was reset.\n";
    }
    return;
  }
  const std::string language = localeLanguageCode();
  // Calls the store directly, because saveConfiguration's failure message says the stored
  // configuration was left as it was, which no longer holds once the file has been moved aside.
  if (!FinderContextMenuStore::save(FinderContextMenuSettings(true), language, domain,
                                    context.preferences)) {
    std::string why;
    if (auto problem = context.preferences.problem(domain)) {
      why = " (" + printable(problem->path) + " " + printable(problem->what) + ")";
    }
    context.fail("could not save a fresh configuration in " + configurationFileText() + why +
                 "; check that the folder is writable and the disk not full");
    return;
  }
  context.out << "Saved a fresh configuration in " << configurationFileText()
              << ": the menu is on, with " << titleLanguage(language) << " titles (language \""
              << language << "\") and no favourites.\n";
}

// Walks both lists in step, which relies on kept holding its entries in the same order as wanted.
// An entry that is not next in kept was dropped, and the checks below find the reason.
std::vector<std::string> droppedFavorites(const std::vector<FinderFavoriteApp>& wanted,
                                          const std::vector<FinderFavoriteApp>& kept) {
  std::vector<std::string> reasons;
  std::unordered_set<std::string> accepted;
  std::size_t keptIndex = 0;
  for (const auto& app : wanted) {
    // For wanted A, B, A and kept A, B, the first two match and move the index to 2. The last A
    // finds kept used up, and its identifier is in accepted, so it is reported as already a
    // favourite.
    if (keptIndex < kept.size() && kept[keptIndex] == app) {
      accepted.insert(app.bundleIdentifier());
      ++keptIndex;
      continue;
    }
    const std::string label =
        app.name().empty() ? "\"" + printable(app.bundleIdentifier()) + "\""
                           : printable(app.name()) + " (" + printable(app.bundleIdentifier()) + ")";
    std::string reason;
    // The order matters: each check assumes that the earlier ones did not apply, and the label is
    // meaningful only with an identifier.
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
      // Reached by elimination: the entry is complete, has a valid location and is no duplicate,
      // so the limit is the reason left.
      reason = "refused: the menu holds at most " +
               std::to_string(FinderContextMenuSettings::maximumFavorites) +
               " favourites; remove one first with `orvane favorites remove`";
    }
    reasons.push_back(std::move(reason));
  }
  return reasons;
}

}  // namespace orvane::app
