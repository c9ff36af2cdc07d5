/*
 * Checks the typed readers that turn a looked-up ini text into an integer, a flag, a real or a
 * string. Most cases wrap one value in a small file, parse it and call one reader with a default
 * that differs from the expected result, so a wrong fallback shows up. The remaining ones cover
 * absent keys and the limits of range and length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "config/values.h"

namespace zrn {
namespace {

// The value passes through the parser before a reader sees it, so outer blanks and one pair of
// quotes are already gone: "\"true\"" arrives as true.
IniFile fileWith(const std::string& value) {
  IniFile f;
  f.parse("[S]\nK=" + value + "\n");
  return f;
}

// Reading stops at the first character that is no digit, and only '-' is taken as a sign. Larger
// numbers keep their low 32 bits: 4294967297 is 2^32 + 1 and gives 1.
TEST(ValueReaders, Integer) {
  struct {
    const char* value;
    int32_t expected;
  } cases[] = {
      {"42", 42}, {"-17", -17}, {"12abc", 12}, {"1.7", 1}, {"abc", 0}, {"-", 0}, {"+5", 0},
      {"", 99},  // empty gives the default
      {"2147483647", 2147483647}, {"2147483648", INT32_MIN},       // wraps modulo 2^32
      {"4294967297", 1}, {"-4294967295", 1}, {"99999999999999999999", 1661992959},
      {"007", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(readInt(fileWith(c.value), "S", "K", 99), c.expected) << c.value;
  IniFile f;
  f.parse("[S]\nNOEQ\n");
  EXPECT_EQ(readInt(f, "S", "ABSENT", -3), -3);
  EXPECT_EQ(readInt(f, "S", "NOEQ", 5), 5);
}

TEST(ValueReaders, Flag) {
  struct {
    const char* value;
    bool expected;
  } cases[] = {{"true", true}, {"TRUE", true}, {"tRuE", true}, {"1", false}, {"yes", false},
               {"true1", false}, {"", false}, {"\"true\"", true}, {"false", false}};
  for (const auto& c : cases) {
    // The default is the opposite of what is expected, so a reader that fell back to it would
    // fail. For "1" the default is true and the result must be false.
    EXPECT_EQ(readFlag(fileWith(c.value), "S", "K", !c.expected), c.expected) << c.value;
  }
  IniFile f;
  EXPECT_TRUE(readFlag(f, "S", "K", true));
  EXPECT_FALSE(readFlag(f, "S", "K", false));
}

// Text with no leading number gives 0, not the default 9. "inf", "nan" and "0x10" are not read as
// strtof would read them, and "1,5" stops at the comma.
TEST(ValueReaders, Real) {
  struct {
    const char* value;
    float expected;
  } cases[] = {{"0.5", 0.5f}, {"-2.25", -2.25f}, {"3", 3.0f}, {"1e2", 100.0f}, {"1e", 1.0f},
               {"2.5V", 2.5f}, {"abc", 0.0f}, {"", 0.0f}, {".5", 0.5f}, {"5.", 5.0f},
               {"  7", 7.0f}, {"inf", 0.0f}, {"nan", 0.0f}, {"0x10", 0.0f}, {"1,5", 1.0f},
               {"0.1234567", 0.1234567f}};
  for (const auto& c : cases) EXPECT_EQ(readReal(fileWith(c.value), "S", "K", 9.0f), c.expected) << c.value;
  // Out of float range saturates, never undefined.
  EXPECT_TRUE(std::isinf(readReal(fileWith("1e300"), "S", "K", 0.0f)));
  EXPECT_TRUE(std::isinf(readReal(fileWith("-1e300"), "S", "K", 0.0f)));
  // Only 254 characters are examined.
  std::string longNumber = "1" + std::string(253, '0') + "5";
  EXPECT_EQ(readReal(fileWith("0." + std::string(252, '0') + "9"), "S", "K", 1.0f), 0.0f);
  EXPECT_FALSE(std::isnan(readReal(fileWith(longNumber), "S", "K", 0.0f)));
  // The default goes through "%f": six decimals.
  IniFile empty;
  // Only defaults lose digits this way; the same number as file text, in the table above, keeps
  // all seven.
  EXPECT_EQ(readReal(empty, "S", "K", 0.1234567f), 0.123457f);
  // Printed with six decimals this default becomes 0.000000, so it reads back as zero.
  EXPECT_EQ(readReal(empty, "S", "K", 0.0000004f), 0.0f);
  EXPECT_EQ(readReal(empty, "S", "K", -1.5f), -1.5f);
}

TEST(ValueReaders, Text) {
  EXPECT_EQ(readText(fileWith("abc"), "S", "K", "D"), "abc");
  EXPECT_EQ(readText(fileWith(""), "S", "K", "D"), "");
  IniFile empty;
  EXPECT_EQ(readText(empty, "S", "K", "D"), "D");
  std::string big(5000, 'z');
  // The result is cut at 1499 characters without an error.
  EXPECT_EQ(readText(fileWith(big), "S", "K", "D"), std::string(1499, 'z'));
}

}  // namespace
}  // namespace zrn
