// AppContext: what every command of `orvane` works with: its output streams, the
// user's preference service, and the exit code it ends with.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "platform/preferences/preferences.h"

namespace orvane::app {

struct AppContext {
  std::ostream& out;
  std::ostream& err;
  Preferences& preferences;
  int exitCode = 0;

  // Prints "orvane: <message>" on err and records a failing exit code.
  void fail(std::string_view message, int code = 1);
  // Prints "orvane: <message>" on err without failing.
  void note(std::string_view message);
};

// The messages fail() and note() printed in printed, one a line, each without its
// "orvane: " and with empty lines left out: for showing them outside the command line.
std::string messageLines(std::string_view printed);

// Exit codes: a failure or refusal, and a command line that does not parse.
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;

}  // namespace orvane::app
