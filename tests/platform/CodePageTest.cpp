/*
 * Checks the conversions between UTF-8 and two single-byte code pages, including bytes and
 * characters that have no counterpart.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace callvane {
namespace {

TEST(CodePage, AnsiIsWindows1252) {
  struct Case {
    unsigned char code;
    const char* utf8;
  };
  // 0x81 has no character in Windows-1252, so it becomes the control character U+0081, which is C2
  // 81 in UTF-8.
  const Case cases[] = {{'Z', "Z"},         {0x80, "\xE2\x82\xAC"}, {0x9F, "\xC5\xB8"},
                        {0x81, "\xC2\x81"}, {0xE9, "\xC3\xA9"},     {0xFF, "\xC3\xBF"}};
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiCharToUtf8(c.code), c.utf8) << int{c.code};
    EXPECT_EQ(Utf8ToAnsi(c.utf8), std::string(1, static_cast<char>(c.code))) << int{c.code};
  }
}

TEST(CodePage, AllAnsiBytesRoundTrip) {
  std::string all;
  for (int i = 1; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
}

TEST(CodePage, UnmappableAndMalformedInput) {
  // The three bytes of one character give a single question mark.
  EXPECT_EQ(Utf8ToAnsi("\xE6\x97\xA5 JA1"), "? JA1");  // CJK has no byte
  // E9 would open a three-byte sequence, but z cannot continue it.
  EXPECT_EQ(Utf8ToAnsi("a\xE9z"), "a\xE9z");           // stray Latin-1 byte kept
  EXPECT_EQ(Utf8ToAnsi("\xC3"), "\xC3");               // cut sequence
}

TEST(CodePage, OemIsCodePage437) {
  EXPECT_EQ(OemToUtf8("\x80\x81\xE1\xDB"), "\xC3\x87\xC3\xBC\xC3\x9F\xE2\x96\x88");  // Çüß█
  EXPECT_EQ(OemToUtf8("readme.txt"), "readme.txt");
}

}  // namespace
}  // namespace callvane
