// `orvane settings`: the settings window. The window is a program of its own
// (window_program.h), which this process becomes, so that `orvane` never loads GTK.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/commands/commands.h"
#include "app/window_program.h"

namespace orvane::app {

namespace {

void openSettingsWindow(AppContext& context) {
  const auto program = windowProgram();
  if (!program) {
    context.fail("the settings window's program, " + std::string(windowProgramName) +
                 ", is not beside this orvane; install Orvane again (scripts/install)");
    return;
  }
  context.out.flush();
  context.err.flush();
  std::fflush(nullptr);
  const std::string path = program->string();
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  ::execv(path.c_str(), argv);
  context.fail("could not start the settings window " + path + ": " + std::strerror(errno));
}

}  // namespace

void addSettingsWindowCommand(CLI::App& app, AppContext& context) {
  app.add_subcommand("settings",
                     "Open the settings window: the menu, its language, the favourites and the "
                     "terminal")
      ->callback([&context] { openSettingsWindow(context); });
}

}  // namespace orvane::app
