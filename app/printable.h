// Printable forms of texts that come from outside (folder names, identifiers), so
// that a name holding a line feed or an escape sequence cannot forge or garble the
// app's own output lines.
#pragma once

#include <string>
#include <string_view>

namespace orvane::app {

// The text with control characters shown as \n, \t, \r, \e or \xNN and a backslash
// doubled; everything else, UTF-8 included, unchanged.
std::string printable(std::string_view text);

// The text with every "token=" query value replaced by "…", for messages that echo
// what a person typed (a request URL given as an argument).
std::string withoutTokens(std::string_view text);

}  // namespace orvane::app
