// `orvane terminal [NAME] [--reset]`: shows or sets the terminal that "Open in
// Terminal" starts, kept in the app's own preference domain.
#include <filesystem>

#include "app/app_paths.h"
#include "app/commands/commands.h"
#include "app/configuration_lock.h"
#include "app/configuration_setup.h"
#include "app/desktop_applications.h"
#include "app/printable.h"
#include "app/process_launcher.h"
#include "app/terminal_launcher.h"

namespace orvane::app {

namespace {

// Shows, sets or removes the terminal choice, which is kept apart from the menu configuration. The
// command callback picks one of the three: showing takes no lock, while setting and removing run
// under the configuration lock. Each path first needs a configuration that loads, even though only
// the terminal preference is then read or written.
void showTerminal(AppContext& context) {
  context.out << "Terminal: "
              << terminalDescription(TerminalPreference::configured(context.preferences)) << '\n';
}

void setTerminal(AppContext& context, const std::string& name) {
  // A name that is itself a program wins over a desktop entry ID. Otherwise the entry's executable
  // is cut to its file name: an entry starting /usr/bin/kitty gives kitty.
  std::string program = name;
  // A desktop entry ID (org.gnome.Terminal) stands for the program it starts.
  if (!findProgram(program)) {
    if (const auto application = findDesktopApplication(name);
        application && !application->executable.empty())
      program = std::filesystem::path(application->executable).filename().string();
  }
  // Checks the final name again, since an entry can exist while its program cannot be found. An
  // unknown name also ends here, before anything is saved.
  if (!findProgram(program)) {
    context.fail("no program named \"" + printable(name) +
                 "\" is installed (not on PATH, and no desktop entry has that ID); nothing "
                 "was changed");
    return;
  }
  if (!TerminalPreference::setConfigured(program, context.preferences)) {
    context.fail("could not save the terminal choice in " +
                 preferenceFile(TerminalPreference::preferenceDomain).string() +
                 "; check that the folder is writable");
    return;
  }
  context.out << "Terminal set to " << printable(program) << ".\n";
}

void resetTerminal(AppContext& context) {
  // Saving nullopt stands for no choice.
  if (!TerminalPreference::setConfigured(std::nullopt, context.preferences)) {
    context.fail("could not save the terminal choice in " +
                 preferenceFile(TerminalPreference::preferenceDomain).string() +
                 "; check that the folder is writable");
    return;
  }
  context.out << "Terminal choice removed; the first installed terminal is used.\n";
}

}  // namespace

void addTerminalCommand(CLI::App& app, AppContext& context) {
  auto* command =
      app.add_subcommand("terminal", "Show or set the terminal that Open in Terminal starts");
  auto name = std::make_shared<std::string>();
  auto reset = std::make_shared<bool>(false);
  // The option pointer is kept because its count tells whether NAME was given at all, which the
  // string alone cannot.
  auto* nameOption = command->add_option(
      "NAME", *name, "A terminal program on PATH (kitty) or its desktop entry ID");
  // A NAME together with --reset is rejected during parsing, so the callback never has to choose
  // between them.
  command->add_flag("--reset", *reset, "Forget the choice and use the first installed terminal")
      ->excludes(nameOption);
  command->callback([&context, name, reset, nameOption] {
    if (!*reset && nameOption->count() == 0) {
      if (loadOrSetUp(context)) showTerminal(context);
      return;
    }
    withConfigurationLock(context, [&] {
      if (!loadOrSetUp(context)) return;
      if (*reset) {
        resetTerminal(context);
      } else {
        setTerminal(context, *name);
      }
    });
  });
}

}  // namespace orvane::app
