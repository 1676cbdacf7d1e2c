/*
 * Gives the settings window its data and carries out its changes. snapshot gathers paths,
 * terminals and the loaded configuration into one value, while the setters only build command
 * arguments and hand them to runCommand, which calls the command line's run and turns its exit
 * code and output into a ChangeOutcome. Both share nothing but preferences_, and a change does not
 * update earlier snapshots, so a caller has to take a new one to see its effect.
 */
#include "app/settings_model.h"

#include <sstream>

#include "app/app_context.h"
#include "app/app_paths.h"
#include "app/cli.h"
#include "app/configuration_setup.h"
#include "app/installed_applications.h"
#include "app/process_launcher.h"
#include "app/terminal_launcher.h"
#include "shared/configuration/finder_context_menu_store.h"

namespace orvane::app {

namespace {

// Without a line break, find returns npos and substr keeps the whole text.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

SettingsModel::SettingsModel(Preferences& preferences) : preferences_(preferences) {}

SettingsSnapshot SettingsModel::snapshot() {
  SettingsSnapshot snapshot;
  snapshot.configurationFile = preferenceFile(FinderContextMenuStore::preferenceDomain).string();
  snapshot.appSettingsFile = preferenceFile(TerminalPreference::preferenceDomain).string();
  snapshot.terminal = TerminalPreference::configured(preferences_);
  // The order of fallbackTerminals is kept, so the first entry is the one used when no terminal is
  // chosen.
  for (const auto name : fallbackTerminals())
    if (findProgram(name)) snapshot.installedTerminals.emplace_back(name);

  // loadOrSetUp reports through a context, so it gets private streams: what it writes to err
  // becomes the snapshot's problem, and out is dropped.
  std::ostringstream out;
  std::ostringstream err;
  AppContext context{out, err, preferences_};
  const auto configuration = loadOrSetUp(context);
  if (!configuration) {
    snapshot.problem = messageLines(err.str());
    // A damaged file, or a record that does not load: `orvane reset` moves it aside. A
    // folder that cannot be used is the person's to fix; the message says how.
    constexpr std::string_view domain = FinderContextMenuStore::preferenceDomain;
    // A known problem counts as damage only if its kind is damagedFile. Without one, the record
    // must fail to load while the domain still holds keys; an empty domain leaves nothing to move
    // aside.
    const auto problem = preferences_.problem(domain);
    snapshot.damaged = problem ? problem->kind == Preferences::Problem::Kind::damagedFile
                               : !FinderContextMenuStore::load(domain, preferences_) &&
                                     !preferences_.copyKeyList(domain).empty();
    // The file paths and the terminal fields were filled in above, so they are valid in this case
    // too.
    return snapshot;
  }
  snapshot.isEnabled = configuration->settings().isEnabled();
  snapshot.languageCode = configuration->languageCode();
  for (const auto& app : configuration->settings().favoriteApps()) {
    const std::string location = app.url().path();
    snapshot.favorites.push_back(
        {app.bundleIdentifier(), app.name(), location, favoriteIcon(location)});
  }
  return snapshot;
}

ChangeOutcome SettingsModel::setEnabled(bool enabled) {
  return runCommand({enabled ? "enable" : "disable"});
}

ChangeOutcome SettingsModel::setLanguage(std::string_view code) {
  // The "--" ends the options, so a value that starts with a dash is taken as a value. The other
  // setters that pass on free text do the same.
  return runCommand({"language", "--", std::string(code)});
}

ChangeOutcome SettingsModel::addFavorite(std::string_view idOrPath) {
  return runCommand({"favorites", "add", "--", std::string(idOrPath)});
}

ChangeOutcome SettingsModel::removeFavorite(std::string_view identifier) {
  return runCommand({"favorites", "remove", "--", std::string(identifier)});
}

ChangeOutcome SettingsModel::moveFavorite(std::string_view identifier, std::size_t position) {
  return runCommand({"favorites", "move", "--", std::string(identifier), std::to_string(position)});
}

ChangeOutcome SettingsModel::setTerminal(const std::optional<std::string>& program) {
  // Here --reset is meant as an option, so no "--" precedes it; a program name goes after "--" and
  // cannot be mistaken for it.
  if (!program) return runCommand({"terminal", "--reset"});
  return runCommand({"terminal", "--", *program});
}

ChangeOutcome SettingsModel::reset() { return runCommand({"reset"}); }

ChangeOutcome SettingsModel::runCommand(std::vector<std::string> arguments) {
  // The program name takes the place of argv[0]. It must be inserted before the pointers below are
  // collected, since they point into these strings and a later insertion could leave them
  // dangling.
  arguments.insert(arguments.begin(), "orvane");
  std::vector<const char*> argv;
  argv.reserve(arguments.size());
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  std::ostringstream out;
  std::ostringstream err;
  const int code = run(static_cast<int>(argv.size()), argv.data(), out, err, preferences_);
  if (code != 0) return {false, messageLines(err.str())};
  return {true, firstLine(out.str())};
}

}  // namespace orvane::app
