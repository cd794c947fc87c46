// CallvaneExtended.ini: its default content and the conversions of stored values.
#include "extended/ExtendedSettings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TempDir.h"

namespace callvane::test {
namespace {

// The comparison covers the whole file byte for byte, so the order of the lines, the CRLF endings
// and the blanks around the two label colours are all fixed by this test.
TEST(ExtendedSettings, NewFileHasTheThirteenDefaultLinesWithOpenStreetMap) {
  TempDir dir;
  ExtendedSettings settings(dir.path());
  settings.CheckforInIfile();
  EXPECT_EQ(ReadFile(dir / "CallvaneExtended.ini"),
            "[Settings]\r\nBackgroundColor=12632256\r\nLabelColor= 12632256 \r\nLabelTextColor= 0 \r\n"
            "InfoColor=10485760\r\nInfoTextColor=0\r\nDoAutoLook=False\r\nMapset=OSM\r\n"
            "SessionKey=Not Set\r\nSessionKeyTime=Not Set\r\nTop=5\r\nLeft=5\r\nWindowState=0\r\n");
  // Blanks around values are not part of them; "Mapset" is the key "MapSet".
  EXPECT_EQ(settings.ReadExtendedIniValue("LabelColor", "x"), "12632256");
  EXPECT_EQ(settings.ReadExtendedIniValue("LabelTextColor", "x"), "0");
  EXPECT_EQ(settings.ReadExtendedIniValue("MapSet", "Google"), "OSM");
  // FindMapBy is not among the default lines, so the default passed by the caller comes back.
  EXPECT_EQ(settings.ReadExtendedIniValue("FindMapBy", "1"), "1");
}

// The file holds one key only. Equal bytes afterwards show that the check does not even add the
// missing defaults.
TEST(ExtendedSettings, AnExistingFileIsNeverRewritten) {
  TempDir dir;
  const std::string own = "[Settings]\r\nMapSet=VE\r\n";
  {
    std::ofstream out(dir / "CallvaneExtended.ini", std::ios::binary);
    out << own;
  }
  ExtendedSettings(dir.path()).CheckforInIfile();
  EXPECT_EQ(ReadFile(dir / "CallvaneExtended.ini"), own);
}

// The parent folder does not exist, so no file can be created. The check has to return normally,
// reads then give the caller's default, and a write reports false.
TEST(ExtendedSettings, AFolderThatCannotBeWrittenLeavesTheReadDefaults) {
  TempDir dir;
  ExtendedSettings settings(dir / "missing" / "folder");
  settings.CheckforInIfile();
  EXPECT_EQ(settings.ReadExtendedIniValue("InfoColor", "16777215"), "16777215");
  EXPECT_FALSE(settings.WriteExtendedIniValue("MapSet", "VE"));
}

// Reading stops at the first character that cannot continue a plain decimal number: "1.2.3" ends
// at the second point and gives 1.2, and "1e3" gives 1 because exponents are not read. Text
// without a leading digit gives 0.
TEST(ExtendedSettings, LeadingNumber) {
  const std::pair<const char*, double> cases[] = {
      {"5", 5}, {"  120", 120}, {"-45", -45}, {"12abc", 12},  {"3.5", 3.5}, {"abc", 0},
      {"", 0},  {".", 0},       {"-", 0},     {"1.2.3", 1.2}, {"+7", 7},    {"1e3", 1},
  };
  for (auto [text, value] : cases) EXPECT_DOUBLE_EQ(LeadingNumber(text), value) << text;
  EXPECT_EQ(NumberText(1440), "1440");
  EXPECT_EQ(NumberText(-15), "-15");
}

TEST(ExtendedSettings, StoredValuesThatAreNotOfTheirKindGiveNothing) {
  EXPECT_EQ(ParseColor("12632256"), 12632256u);
  EXPECT_EQ(ParseColor(" 0 "), 0u);
  // 16777216 is one more than 0xFFFFFF, the largest colour accepted. Signs, fractions and
  // hexadecimal notation are refused as well.
  for (const char* bad : {"Green", "", "-1", "16777216", "12.5", "0x10"})
    EXPECT_FALSE(ParseColor(bad)) << bad;
  EXPECT_EQ(ParseBoolean("True"), true);
  EXPECT_EQ(ParseBoolean("false"), false);
  EXPECT_EQ(ParseBoolean("0"), false);
  // A number counts as true when it is not zero, so -1 is true.
  EXPECT_EQ(ParseBoolean("-1"), true);
  EXPECT_FALSE(ParseBoolean("Yes"));
  EXPECT_EQ(ParseSmallInteger("7"), 7);
  // 40000 is a number but lies above 32767, the top of the signed 16-bit range.
  EXPECT_FALSE(ParseSmallInteger("40000"));
  EXPECT_FALSE(ParseSmallInteger("one"));
}

}  // namespace
}  // namespace callvane::test
