/*
 * Prints a command's messages with a common prefix, keeps its exit code, and turns such printed
 * text back into plain lines.
 */
#include "app/app_context.h"

namespace orvane::app {

namespace {

constexpr std::string_view messagePrefix = "orvane: ";

}  // namespace

void AppContext::fail(std::string_view message, int code) {
  err << messagePrefix << message << '\n';
  // The first failure decides the code; later ones are only printed.
  if (exitCode == 0) exitCode = code;
}

void AppContext::note(std::string_view message) { err << messagePrefix << message << '\n'; }

std::string messageLines(std::string_view printed) {
  std::string lines;
  while (!printed.empty()) {
    const std::size_t end = printed.find('\n');
    std::string_view line = printed.substr(0, end);
    // Text without a final newline is taken whole; npos + 1 would wrap to 0 and the loop would
    // never end.
    printed.remove_prefix(end == std::string_view::npos ? printed.size() : end + 1);
    if (line.starts_with(messagePrefix)) line.remove_prefix(messagePrefix.size());
    if (line.empty()) continue;
    if (!lines.empty()) lines += '\n';
    lines += line;
  }
  return lines;
}

}  // namespace orvane::app
