// `orvane reset`: the way out of a stored configuration that cannot be read. The file
// is moved aside, never deleted, and a fresh configuration is saved.
#include "app/commands/commands.h"
#include "app/configuration_setup.h"

namespace orvane::app {

void addResetCommand(CLI::App& app, AppContext& context) {
  app.add_subcommand("reset",
                     "Move a configuration that cannot be read aside (it is kept) and save a "
                     "fresh one")
      ->callback([&context] { resetConfiguration(context); });
}

}  // namespace orvane::app
