#include "app/cli.h"

#include <CLI/CLI.hpp>

#include <sstream>
#include <string>
#include <string_view>

#include "app/app_context.h"
#include "app/commands/commands.h"
#include "app/printable.h"

namespace orvane::app {

namespace {

// The names of the commands, in the order --help shows them.
std::string commandList(const CLI::App& app) {
  std::string names;
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (!names.empty()) names += ", ";
    names += command->get_name();
  }
  return names;
}

// A first word that names no command: CLI11 would only say that a command is
// required, so the refusal names the word and lists the commands instead.
bool namesNoCommand(const CLI::App& app, int argc, const char* const* argv) {
  if (argc < 2) return true;
  const std::string_view first = argv[1];
  if (first.starts_with('-')) return false;
  return app
      .get_subcommands(
          [&](const CLI::App* command) { return command->check_name(std::string(first)); })
      .empty();
}

// Each command by name, and what adds it (enable, disable and language come together),
// in the order --help shows them.
struct NamedCommand {
  std::string_view name;
  void (*add)(CLI::App&, AppContext&);
};
constexpr NamedCommand commands[] = {
    {"status", addStatusCommand},       {"enable", addSettingsCommands},
    {"disable", addSettingsCommands},   {"language", addSettingsCommands},
    {"favorites", addFavoritesCommand}, {"terminal", addTerminalCommand},
    {"open", addOpenCommand},           {"menu", addMenuCommand},
    {"reset", addResetCommand},         {"settings", addSettingsWindowCommand},
};

// Adds the command that the first word names, or every command when it names none
// (--help, --version, a word to refuse): the others' options would be built at every
// start only to be thrown away.
void addCommands(CLI::App& app, AppContext& context, int argc, const char* const* argv) {
  if (argc >= 2) {
    const std::string_view first = argv[1];
    for (const NamedCommand& command : commands) {
      if (command.name == first) {
        command.add(app, context);
        return;
      }
    }
  }
  void (*added)(CLI::App&, AppContext&) = nullptr;
  for (const NamedCommand& command : commands) {
    if (command.add != added) command.add(app, context);
    added = command.add;
  }
}

}  // namespace

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
        Preferences& preferences) {
  AppContext context{out, err, preferences};
  CLI::App app(
      "Orvane: the containing app of the Orvane context-menu extension. It owns the menu's "
      "configuration and carries out the requests the extension hands to it.",
      "orvane");
  app.require_subcommand(1);
  app.fallthrough(false);
  addCommands(app, context, argc, argv);
  app.set_version_flag("--version", std::string("orvane ") + ORVANE_VERSION,
                       "Print the version and exit");
  if (namesNoCommand(app, argc, argv)) {
    err << "orvane: "
        << (argc < 2 ? std::string("no command given")
                     : "unknown command '" + printable(withoutTokens(argv[1])) + "'")
        << "\norvane: the commands are " << commandList(app)
        << "; run `orvane --help` for what each does\n";
    return exitUsage;
  }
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
