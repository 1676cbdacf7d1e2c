// UUID: plays Foundation's NSUUID, a 128-bit value with a 36-character text form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

class UUID {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // A random (RFC 4122 version 4) UUID.
  static UUID random();
  // Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" with hexadecimal digits of either
  // letter case; any other text, also with surrounding blanks or braces, gives none.
  static std::optional<UUID> parse(std::string_view text);
  static UUID fromBytes(const Bytes& bytes) { return UUID(bytes); }

  // The upper-case 36-character form.
  std::string uuidString() const;
  const Bytes& bytes() const { return bytes_; }

  friend bool operator==(const UUID&, const UUID&) = default;

 private:
  explicit UUID(const Bytes& bytes) : bytes_(bytes) {}
  Bytes bytes_;
};

}  // namespace orvane
