// `orvane status`: whether the menu is on, its language, the favourites, the terminal
// and where everything is stored. The token is never shown.
#include <filesystem>

#include "app/app_paths.h"
#include "app/commands/commands.h"
#include "app/configuration_setup.h"
#include "app/printable.h"
#include "app/terminal_launcher.h"
#include "shared/configuration/finder_context_menu_store.h"

namespace orvane::app {

namespace {

// Prints a report from three sources: the stored configuration, the terminal preference and the
// paths the app works with. The configuration is loaded first, and without one nothing is printed.
// The configuration lock is not taken here, so the report does not wait for a command that is
// changing the settings.
void runStatus(AppContext& context) {
  const auto configuration = loadOrSetUp(context);
  if (!configuration) return;
  const auto& settings = configuration->settings();
  auto& out = context.out;
  out << "Menu: " << (settings.isEnabled() ? "on" : "off") << '\n';
  out << "Language: \"" << printable(configuration->languageCode()) << "\" ("
      << titleLanguage(configuration->languageCode()) << " titles)\n";
  out << "Favourites: " << settings.favoriteApps().size() << " of "
      << FinderContextMenuSettings::maximumFavorites << '\n';
  // Numbers the favourites from 1 in stored order; with none, the count line above stands alone.
  std::size_t position = 1;
  for (const auto& app : settings.favoriteApps())
    out << "  " << position++ << ". " << printable(app.name()) << " ("
        << printable(app.bundleIdentifier()) << ")\n";
  out << "Terminal: " << terminalDescription(TerminalPreference::configured(context.preferences))
      << '\n';
  out << "Configuration: " << preferenceFile(FinderContextMenuStore::preferenceDomain).string()
      << '\n';
  out << "App settings: " << preferenceFile(TerminalPreference::preferenceDomain).string() << '\n';
  out << "Wrapper bundles: " << wrapperBundlesFolder().string() << '\n';
  // With no bundled extension path the line is left out. A path that is not a directory, or cannot
  // be examined, is marked "(missing)": the error_code overload returns false there instead of
  // throwing, so the report still finishes.
  if (const auto extension = bundledExtension()) {
    std::error_code error;
    out << "Extension: " << extension->string()
        << (std::filesystem::is_directory(*extension, error) ? "" : " (missing)") << '\n';
  }
}

}  // namespace

void addStatusCommand(CLI::App& app, AppContext& context) {
  auto* command =
      app.add_subcommand("status",
                         "Show whether the menu is on, its language, the favourites and where the "
                         "configuration is stored");
  command->callback([&context] { runStatus(context); });
}

}  // namespace orvane::app
