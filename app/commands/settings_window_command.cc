// `orvane settings`: the settings window. The window is a program of its own
// (window_program.h), so that `orvane` never loads GTK; this command waits until it is
// closed, and says why when it cannot be shown.
#include "app/commands/commands.h"
#include "app/window_program.h"

namespace orvane::app {

void addSettingsWindowCommand(CLI::App& app, AppContext& context) {
  app.add_subcommand("settings",
                     "Open the settings window: the menu, its language, the favourites and the "
                     "terminal")
      ->callback([&context] {
        if (const auto problem = showSettingsWindow()) context.fail(*problem);
      });
}

}  // namespace orvane::app
