// The subcommands of `orvane`. Each adds itself to the command line with a callback
// that does its work and leaves its exit code in the context.
#pragma once

#include <CLI/CLI.hpp>

#include "app/app_context.h"

namespace orvane::app {

void addStatusCommand(CLI::App& app, AppContext& context);
void addSettingsCommands(CLI::App& app, AppContext& context);  // enable, disable, language
void addFavoritesCommand(CLI::App& app, AppContext& context);
void addTerminalCommand(CLI::App& app, AppContext& context);
void addOpenCommand(CLI::App& app, AppContext& context);
void addMenuCommand(CLI::App& app, AppContext& context);
void addResetCommand(CLI::App& app, AppContext& context);
void addSettingsWindowCommand(CLI::App& app, AppContext& context);  // settings

}  // namespace orvane::app
