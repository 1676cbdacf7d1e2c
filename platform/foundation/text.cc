/*
 * Compares texts by their composed Unicode form, with shortcuts that spare ASCII text the
 * normalisation, and reads Booleans from text. equal and canonicalKey rest on one helper, which
 * gives none when utf8proc fails; canonicalKey then falls back to the original bytes. Lowercasing
 * and the Boolean reader work on the text as it stands, without normalising it.
 */
#include "platform/foundation/text.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace orvane::text {
namespace {

// The NFC form of valid UTF-8 text; none for text that is not valid UTF-8.
std::optional<std::string> composed(std::string_view text) {
  utf8proc_uint8_t* result = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                   static_cast<utf8proc_ssize_t>(text.size()), &result,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  // utf8proc_map allocates the result with malloc, so this owner frees it on both returns; freeing
  // null does nothing.
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(result, &std::free);
  if (length < 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(result), static_cast<std::size_t>(length));
}

bool isAsciiOnly(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string canonicalKey(std::string_view text) {
  // ASCII text is its own normal form; most of the system's texts are ASCII.
  if (isAsciiOnly(text)) return std::string(text);
  std::optional<std::string> key = composed(text);
  return key ? std::move(*key) : std::string(text);
}

bool equal(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Both must be ASCII to settle it: the Kelvin sign U+212A composes to a plain K, so a mixed pair
  // may still be equal.
  if (isAsciiOnly(a) && isAsciiOnly(b)) return false;
  return canonicalKey(a) == canonicalKey(b);
}

std::string asciiLowercase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

bool boolValue(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_ssize_t position = 0;
  // Leading white space: tabs and the space separators (Foundation's whitespace set).
  while (position < size) {
    utf8proc_int32_t codePoint = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes + position, size - position, &codePoint);
    // Malformed UTF-8 gives a negative length, which must not move the position.
    if (length <= 0) return false;
    if (codePoint != '\t' && utf8proc_category(codePoint) != UTF8PROC_CATEGORY_ZS) break;
    position += length;
  }
  std::string_view rest = text.substr(static_cast<std::size_t>(position));
  // At most one sign is dropped: "-007" leaves "7" and gives true, while "+-1" leaves "-1" and
  // gives false.
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
  while (!rest.empty() && rest.front() == '0') rest.remove_prefix(1);
  if (rest.empty()) return false;
  switch (rest.front()) {
    case 'Y':
    case 'y':
    case 'T':
    case 't':
      return true;
    default:
      return rest.front() >= '1' && rest.front() <= '9';
  }
}

}  // namespace orvane::text
