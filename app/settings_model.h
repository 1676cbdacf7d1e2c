// SettingsModel: what the settings window shows and changes, without a display.
//
// The model holds no state of its own that the store holds: `snapshot` reads the
// stored configuration and the app's settings afresh, and every change is one
// `orvane` command (enable, language, favorites add, terminal, …) run in this
// process through the command line's own code, so that the window and the command
// line share one lock, one set of rules and the same words for every refusal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/preferences/preferences.h"

namespace orvane::app {

struct FavoriteRow {
  std::string identifier;  // its bundle identifier
  std::string name;
  std::string location;  // the bundle's path
  std::string icon;      // g_icon_to_string form, for g_icon_new_for_string
  friend bool operator==(const FavoriteRow&, const FavoriteRow&) = default;
};

struct SettingsSnapshot {
  // Why the stored configuration is unusable (the command line's message); none when
  // it loaded. The fields below are then those of an empty, switched-off menu.
  std::optional<std::string> problem;
  // Set when the stored configuration cannot be read at all and `reset` is the way out.
  bool damaged = false;
  bool isEnabled = false;
  std::string languageCode;
  std::vector<FavoriteRow> favorites;
  std::optional<std::string> terminal;          // the chosen program, if any
  std::vector<std::string> installedTerminals;  // the known terminals found on PATH
  std::string configurationFile;
  std::string appSettingsFile;
  friend bool operator==(const SettingsSnapshot&, const SettingsSnapshot&) = default;
};

// What one change came to: the command's message on success (its first line on
// standard output), or every refusal and failure it gave, one a line, without the
// "orvane: " of the command line.
struct ChangeOutcome {
  bool ok = false;
  std::string message;
};

class SettingsModel {
 public:
  explicit SettingsModel(Preferences& preferences);

  // The stored state now. A first use stores a configuration (as every command does).
  SettingsSnapshot snapshot();

  ChangeOutcome setEnabled(bool enabled);
  ChangeOutcome setLanguage(std::string_view code);
  // A desktop application by its desktop entry ID, or an application bundle by its
  // absolute path.
  ChangeOutcome addFavorite(std::string_view idOrPath);
  ChangeOutcome removeFavorite(std::string_view identifier);
  // Moves the favourite to position (from 1).
  ChangeOutcome moveFavorite(std::string_view identifier, std::size_t position);
  // A program on PATH or a desktop entry ID; none forgets the choice.
  ChangeOutcome setTerminal(const std::optional<std::string>& program);
  // Moves a damaged configuration aside and stores a fresh one.
  ChangeOutcome reset();

 private:
  ChangeOutcome runCommand(std::vector<std::string> arguments);

  Preferences& preferences_;
};

}  // namespace orvane::app
