#include "app/cli.h"

#include <CLI/CLI.hpp>

#include <sstream>

#include "app/app_context.h"
#include "app/commands/commands.h"
#include "app/printable.h"

namespace orvane::app {

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
        Preferences& preferences) {
  AppContext context{out, err, preferences};
  CLI::App app(
      "Orvane: the containing app of the Orvane context-menu extension. It owns the menu's "
      "configuration and carries out the requests the extension hands to it.",
      "orvane");
  app.require_subcommand(1);
  app.fallthrough(false);
  addStatusCommand(app, context);
  addSettingsCommands(app, context);
  addFavoritesCommand(app, context);
  addTerminalCommand(app, context);
  addOpenCommand(app, context);
  addMenuCommand(app, context);
  addResetCommand(app, context);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Messages about the command line may echo an argument, which may be a request
    // URL: its token is blanked out.
    std::ostringstream parsedOut;
    std::ostringstream parsedErr;
    const int code = app.exit(error, parsedOut, parsedErr);
    out << withoutTokens(parsedOut.str());
    err << withoutTokens(parsedErr.str());
    return code == 0 ? 0 : exitUsage;
  }
  return context.exitCode;
}

}  // namespace orvane::app
