/*
 * Two filters that copy a text byte by byte, one escaping control characters, the other hiding
 * tokens. Neither decodes UTF-8: bytes from 0x80 up pass through, so longer characters stay whole.
 */
#include "app/printable.h"

#include <cstdio>

namespace orvane::app {

std::string printable(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xc3 is negative and would pass the test for less
    // than 0x20.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        // Doubling keeps a typed backslash and "n" distinct from an escaped line feed.
        result += "\\\\";
        break;
      case '\n':
        result += "\\n";
        break;
      case '\t':
        result += "\\t";
        break;
      case '\r':
        result += "\\r";
        break;
      case '\x1b':
        result += "\\e";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          // Four characters and the terminator: byte 0x07 becomes \x07.
          char escaped[5];
          std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
          result += escaped;
        } else {
          result += c;
        }
    }
  }
  return result;
}

namespace {

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether text holds a UUID's 36-character form at position.
bool uuidAt(std::string_view text, std::size_t position) {
  // position must not lie past the end, or the subtraction would wrap; the loop in withoutTokens
  // ensures that.
  if (text.size() - position < 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    const char c = text[position + i];
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? c != '-' : !isHex(c)) return false;
  }
  return true;
}

// Letter case is ignored, so "Token=" is found too.
bool tokenNameAt(std::string_view text, std::size_t position) {
  constexpr std::string_view marker = "token=";
  if (text.size() - position < marker.size()) return false;
  for (std::size_t i = 0; i < marker.size(); ++i) {
    char c = text[position + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != marker[i]) return false;
  }
  return true;
}

}  // namespace

std::string withoutTokens(std::string_view text) {
  std::string result;
  std::size_t position = 0;
  while (position < text.size()) {
    // The name is kept as written, and its value is dropped up to a delimiter: "?token=abc&id=x"
    // becomes "?token=…&id=x". An empty value gets the "…" as well.
    if (tokenNameAt(text, position)) {
      result.append(text.substr(position, 6));
      result += "…";
      position += 6;
      while (position < text.size() && text[position] != '&' && text[position] != '#' &&
             text[position] != ' ' && text[position] != '\n' && text[position] != '"' &&
             text[position] != '\'')
        ++position;
    } else if (uuidAt(text, position)) {
      // A UUID is hidden even without "token=" before it, wherever in the text it begins.
      result += "…";
      position += 36;
    } else {
      result += text[position++];
    }
  }
  return result;
}

}  // namespace orvane::app
