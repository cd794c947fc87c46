/*
 * Checks the settings store in a temporary folder: what a new file holds, how values are trimmed,
 * cut and defaulted, and how text turns into booleans and numbers. Some tests change or delete
 * Callvane.ini behind the object's back and expect the next call to follow the disk, so a value
 * kept in memory would fail them.
 */
#include "app/Settings.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace callvane {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Written out here and not taken from Settings::DefaultContent, so that a change to that table
// makes the byte comparison fail. Adjacent literals join without a gap.
constexpr const char* kDefaultFile =
    "[Settings]\r\nLookupType=Not Set\r\nLastUpdateCheck=01/04/2009 7:59:00 PM\r\nXMLUserName=Not Set\r\n"
    "XMLPassword=Not Set\r\nXMLSessionKey=Not Set\r\nXMLSessionKeyTime=Not "
    "Set\r\nXMLAlwaysShowExtended=False\r\n"
    "HTTPTop=10\r\nHTTPLeft=10\r\nHTTPWindowState=0\r\nHTTPHeight=7530\r\nHTTPWidth=7980\r\n"
    "HTTPAlwaysonTop=True\r\nHTTPUserName=Not Set\r\nHTTPPassword=Not Set\r\nHTTPSetonTop=False\r\n"
    "HTTPUseExtendedData=True\r\n";

class SettingsTest : public testing::Test {
 protected:
  TempDir dir;
  Settings settings{dir.path()};
};

TEST_F(SettingsTest, DefaultFileIsWrittenByteForByte) {
  settings.CheckforInIfile();
  EXPECT_EQ(ReadFile(dir / "Callvane.ini"), kDefaultFile);
}

TEST_F(SettingsTest, ExistingFileIsNeverOverwrittenEvenWhenEmpty) {
  for (const char* content : {"", "[Settings]\r\nLookupType=XML\r\n"}) {
    WriteFile(dir / "Callvane.ini", content);
    settings.CheckforInIfile();
    EXPECT_EQ(ReadFile(dir / "Callvane.ini"), content);
  }
}

// HTTPLeft holds three spaces, which are trimmed away, so it counts as empty too.
TEST_F(SettingsTest, EmptyValueAndMissingKeyBothGiveTheDefault) {
  WriteFile(dir / "Callvane.ini", "[Settings]\r\nHTTPTop=\r\nHTTPLeft=   \r\n");
  EXPECT_EQ(settings.ReadIniValue("HTTPTop", "195"), "195");
  EXPECT_EQ(settings.ReadIniValue("HTTPLeft", "105"), "105");
  EXPECT_EQ(settings.ReadIniValue("HTTPWidth", "11000"), "11000");
}

TEST_F(SettingsTest, ValuesRoundTripTrimmedAndCut) {
  settings.WriteIniValue("LookupType", "   XML");
  settings.WriteIniValue("Long", std::string(300, 'v'));
  EXPECT_EQ(settings.ReadIniValue("lookuptype", "Not Set"), "XML");
  EXPECT_EQ(settings.ReadIniValue("Long", ""), std::string(254, 'v'));
}

TEST_F(SettingsTest, FileDeletedDuringTheRunGivesDefaultsThenAFreshFile) {
  settings.CheckforInIfile();
  settings.WriteIniValue("LookupType", "HTTP");
  ASSERT_EQ(settings.ReadIniValue("LookupType", "Not Set"), "HTTP");
  std::filesystem::remove(dir / "Callvane.ini");
  EXPECT_EQ(settings.ReadIniValue("LookupType", "Not Set"), "Not Set");
  settings.WriteIniValue("Debug", "True");
  // A write that finds no file creates the header and its own key, not the default table that
  // CheckforInIfile writes.
  EXPECT_EQ(ReadFile(dir / "Callvane.ini"), "[Settings]\r\nDebug=True\r\n");
}

TEST_F(SettingsTest, EditsMadeWhileRunningAreSeenAtOnce) {
  settings.WriteIniValue("HTTPTop", "10");
  WriteFile(dir / "Callvane.ini", "[Settings]\r\nHTTPTop=4242\r\n");
  EXPECT_EQ(settings.ReadIniValue("HTTPTop", "195"), "4242");
}

TEST(SettingConversions, BooleansAndNumbers) {
  struct Case {
    const char* text;
    bool as_bool;
    long long as_number;
  };
  // A leading number counts and the rest is dropped, so 12abc is 12. Text is true when it reads
  // True in either case shown or when its number is not 0, which makes -1 true and abc false.
  const Case cases[] = {
      {"True", true, 0}, {"TRUE", true, 0}, {"false", false, 0},  {"0", false, 0},
      {"1", true, 1},    {"-1", true, -1},  {"12abc", true, 12},  {"abc", false, 0},
      {"", false, 0},    {" 7", true, 7},   {"6590", true, 6590},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SettingAsBool(c.text), c.as_bool) << c.text;
    EXPECT_EQ(SettingAsNumber(c.text), c.as_number) << c.text;
  }
}

}  // namespace
}  // namespace callvane
