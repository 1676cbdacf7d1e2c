#include "platform/foundation/uuid.h"

#include <uuid/uuid.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace orvane {
namespace {

// The value of each byte as a hexadecimal digit of either case, or 0xFF.
constexpr std::array<std::uint8_t, 256> hexValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(0xFF);
  constexpr std::string_view digits = "0123456789abcdef";
  constexpr std::string_view upperDigits = "ABCDEF";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    values[static_cast<unsigned char>(digits[i])] = static_cast<std::uint8_t>(i);
  }
  for (std::size_t i = 0; i < upperDigits.size(); ++i) {
    values[static_cast<unsigned char>(upperDigits[i])] = static_cast<std::uint8_t>(10 + i);
  }
  return values;
}();

// Where the two digits of each byte begin in the 8-4-4-4-12 form.
constexpr std::array<std::uint8_t, 16> digitPairs{0,  2,  4,  6,  9,  11, 14, 16,
                                                  19, 21, 24, 26, 28, 30, 32, 34};

}  // namespace

UUID UUID::random() {
  uuid_t raw;
  uuid_generate_random(raw);
  Bytes bytes;
  std::memcpy(bytes.data(), raw, bytes.size());
  return UUID(bytes);
}

std::optional<UUID> UUID::parse(std::string_view text) {
  // 8-4-4-4-12 hexadecimal digits, either case; read here rather than by the C library,
  // so that the rule does not rest on its notion of a hexadecimal digit.
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
      text[23] != '-') {
    return std::nullopt;
  }
  Bytes bytes;
  // A digit's value fits in four bits; 0xFF in either of a pair leaves the high bits set.
  unsigned seen = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned high = hexValues[static_cast<unsigned char>(text[digitPairs[i]])];
    const unsigned low = hexValues[static_cast<unsigned char>(text[digitPairs[i] + 1])];
    seen |= high | low;
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  if (seen > 0x0F) return std::nullopt;
  return UUID(bytes);
}

std::string UUID::uuidString() const {
  uuid_t raw;
  std::memcpy(raw, bytes_.data(), bytes_.size());
  char text[37];
  uuid_unparse_upper(raw, text);
  return std::string(text, 36);
}

}  // namespace orvane
