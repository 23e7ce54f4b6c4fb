// UTF-8 encoding of code points: each length at its boundaries, and what is not a scalar value.
// (Decoding is checked through the application's Utf8ToWide.)
#include "platform/os/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compares the UTF-8 routines with fixed byte strings, first one code point at a time and then for
// a whole wide string in both directions. The table appends to a string that already holds a
// character, so overwriting would show.
TEST(OsUtf8, EncodesEachLengthAndReplacesNonScalarValues) {
  struct Case {
    const char* what;
    uint32_t in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"zero", 0, std::string(1, '\0')},
      {"one byte, highest", 0x7F, "\x7F"},
      {"two bytes, lowest", 0x80, "\xC2\x80"},
      {"two bytes, highest", 0x7FF, "\xDF\xBF"},
      {"three bytes, lowest", 0x800, "\xE0\xA0\x80"},
      {"below the surrogates", 0xD7FF, "\xED\x9F\xBF"},
      {"high surrogate", 0xD800, "\xEF\xBF\xBD"},
      {"low surrogate", 0xDFFF, "\xEF\xBF\xBD"},
      {"three bytes, highest", 0xFFFF, "\xEF\xBF\xBF"},
      {"four bytes, lowest", 0x10000, "\xF0\x90\x80\x80"},
      {"four bytes, highest", 0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {"above U+10FFFF", 0x110000, "\xEF\xBF\xBD"},
      {"largest value", 0xFFFFFFFFu, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = "<";
    os::AppendUtf8(out, c.in);
    EXPECT_EQ(out, "<" + c.out);   // appends, keeping what was there
  }
}

TEST(OsUtf8, WideTextRoundTripsThroughUtf8) {
  // 0x1F600 sits in a single element, so wchar_t must be 32 bits wide here. 0xD7FF and 0xE000 are
  // the neighbours of the surrogate range.
  const std::wstring text{L'a', 0, 0xE9, 0x20AC, 0xD7FF, 0xE000, 0x1F600, 0x10FFFF};
  const std::string utf8 = os::EncodeUtf8(text);
  // The explicit length 2 keeps the zero byte after the a.
  EXPECT_EQ(utf8, std::string("a\0", 2) + "\xC3\xA9\xE2\x82\xAC\xED\x9F\xBF\xEE\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
  EXPECT_EQ(os::DecodeUtf8(utf8), text);
  // A lone surrogate becomes U+FFFD, so such text would not round trip.
  EXPECT_EQ(os::EncodeUtf8(std::wstring{wchar_t(0xDC00)}), "\xEF\xBF\xBD");
}

}  // namespace
