// Text comparison for the system's texts: exact and case-sensitive, except that
// canonically equivalent Unicode sequences (a composed and a decomposed "é") are
// equal. Texts are UTF-8; a text that is not valid UTF-8 is compared byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace orvane::text {

// True when a and b are the same text up to canonical equivalence.
bool equal(std::string_view a, std::string_view b);

// The canonical key of a text (its NFC form; invalid UTF-8 comes back unchanged),
// so that equal(a, b) holds exactly when canonicalKey(a) == canonicalKey(b).
// Use it for hash sets and maps of texts.
std::string canonicalKey(std::string_view text);

// ASCII-only lower-casing, for the few comparisons that ignore letter case
// (a URL scheme, the "app" extension, the "zh" language prefix).
std::string asciiLowercase(std::string_view text);

}  // namespace orvane::text

namespace orvane::text {

// Foundation's `boolValue` of a string: leading white space (tabs and Unicode
// space separators, not line breaks) is skipped, then an optional "+" or "-" and
// any zeros; true when the next character is Y, y, T, t or a digit 1 to 9, false
// otherwise ("YES", "true", "1" true; "NO", "false", "0", "").
bool boolValue(std::string_view text);

}  // namespace orvane::text
