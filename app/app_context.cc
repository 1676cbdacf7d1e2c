#include "app/app_context.h"

namespace orvane::app {

void AppContext::fail(std::string_view message, int code) {
  err << "orvane: " << message << '\n';
  if (exitCode == 0) exitCode = code;
}

void AppContext::note(std::string_view message) { err << "orvane: " << message << '\n'; }

}  // namespace orvane::app
