/*
 * Checks UUID generation, formatting and parsing against one another: random values must carry the
 * version and variant bits, text must survive a round trip, and parsing must accept only the
 * hyphenated 36-character form, in either letter case.
 */
#include "platform/foundation/uuid.h"

#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::string_literals;

TEST(UUIDTest, RandomIsVersionFourWithTheRfcVariant) {
  const UUID a = UUID::random();
  const UUID b = UUID::random();
  EXPECT_NE(a, b);
  for (const UUID& uuid : {a, b}) {
    // The version is the high half of byte 6. In the text, eight digits, a hyphen, four digits and
    // a hyphen come before it, which puts it at index 14.
    EXPECT_EQ(uuid.bytes()[6] >> 4, 4);
    EXPECT_EQ(uuid.bytes()[8] >> 6, 2);
    EXPECT_EQ(uuid.uuidString()[14], '4');
  }
}

TEST(UUIDTest, TextIsUpperCaseAndParsesBack) {
  const UUID uuid = UUID::fromBytes({0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc,
                                     0xba, 0x98, 0x76, 0x54, 0x32, 0x10});
  EXPECT_EQ(uuid.uuidString(), "01234567-89AB-CDEF-FEDC-BA9876543210");
  EXPECT_EQ(UUID::parse(uuid.uuidString()), uuid);
  EXPECT_EQ(UUID::parse("01234567-89ab-cdef-fedc-ba9876543210"), uuid);
  EXPECT_EQ(UUID::parse("01234567-89aB-cDeF-FEdc-bA9876543210"), uuid);

  const UUID random = UUID::random();
  EXPECT_EQ(UUID::parse(random.uuidString()), random);
}

TEST(UUIDTest, ParseRefusesEveryOtherForm) {
  // The elements are std::string so that the row with the s suffix keeps its NUL and is 36
  // characters long; as a plain literal it would end at 35 and repeat the second row.
  const std::string refused[] = {
      "",
      "01234567-89AB-CDEF-FEDC-BA987654321",     // 35 characters
      "01234567-89AB-CDEF-FEDC-BA98765432100",   // 37 characters
      "0123456789ABCDEFFEDCBA9876543210",        // no hyphens
      "{01234567-89AB-CDEF-FEDC-BA9876543210}",  // braces
      " 01234567-89AB-CDEF-FEDC-BA9876543210",   // leading blank
      "01234567-89AB-CDEF-FEDC-BA9876543210 ",   // trailing blank
      "0123456-789AB-CDEF-FEDC-BA9876543210",    // hyphen out of place
      "01234567-89AB-CDEF-FEDC_BA9876543210",    // another separator
      "0123456G-89AB-CDEF-FEDC-BA9876543210",    // not a hexadecimal digit
      "01234567-89AB-CDEF-FEDC-BA987654321\0"s,  // NUL in the last place
      "+1234567-89AB-CDEF-FEDC-BA9876543210",    // sign
      "urn:uuid:01234567-89AB-CDEF-FEDC-BA98",   // prefixed form
      "\xEF\xBC\x90"  // NOLINT(bugprone-suspicious-missing-comma): split after the escape
      "1234567-89AB-CDEF-FEDC-BA98765432",  // full-width digit
  };
  for (const std::string& text : refused) {
    // PrintToString escapes the NUL and the non-ASCII bytes, so a failure shows which row it was.
    EXPECT_FALSE(UUID::parse(text)) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace orvane
