// The `orvane` command line: its subcommands, parsing, and the exit code.
#pragma once

#include <ostream>

#include "platform/preferences/preferences.h"

namespace orvane::app {

// Runs the command line argv and gives the exit code: 0 on success, 1 when the work
// failed or a request was refused, 2 when the command line does not parse.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
        Preferences& preferences);

}  // namespace orvane::app
