/*
 * Runs SetupBrowserEmulation against an in-memory registry and checks the major version it reports
 * and the entries it leaves under two keys. The version text comes from svcUpdateVersion, or from
 * Version if the first is missing or a numeric zero. The number before its first dot selects the
 * value to write, and both keys get it only if neither holds an entry yet. A BrowserEmulation
 * object lasts for one start; what has to outlive it is kept in the registry, the dialogs, the log
 * and major, which belong to the test. The last test checks RegReadValue, which reads one value as
 * text or number, by itself.
 */
#include "platform/BrowserEmulation.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "app/DebugLog.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

namespace callvane::test {
namespace {

constexpr const char* kVersionKey = BrowserEmulation::kVersionKey;
constexpr const char* kKey64 = BrowserEmulation::kEmulationKey;
constexpr const char* kKey32 = BrowserEmulation::kEmulationKey32;
constexpr const char* kEntry = BrowserEmulation::kEntryName;

// One start against a registry holding the given values.
struct Case {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  // Absent and empty differ: nullopt leaves the value out and setup goes on to Version, while ""
  // stops setup even if Version is there.
  std::optional<std::string> svc_update_version;
  std::optional<std::string> version;
  std::optional<std::uint32_t> entry64;
  std::optional<std::uint32_t> entry32;
  // Stays 0, the fixture's starting value, when no version could be read.
  std::uint32_t expected_major;
  // The entries afterwards.
  std::optional<std::uint32_t> expected64;
  // nullopt means that the key must hold no number afterwards, not that it goes unchecked.
  std::optional<std::uint32_t> expected32;
};

// Serves the TEST_P table and the TEST_F tests alike. GetParam may be called only in the TEST_P
// body, as the others have no Case.
class SetupBrowserEmulationTest : public ::testing::TestWithParam<Case> {
 protected:
  TempDir dir;
  FakeClock clock;
  // Built from dir and clock, so it must stay declared after them: members are constructed in the
  // order of declaration.
  DebugLog log{dir.path(), clock};
  FakeRegistry registry;
  FakeDialogs dialogs;
  std::uint32_t major = 0;
};

TEST_P(SetupBrowserEmulationTest, DetectsVersionAndWritesEntryOnlyWhenAbsent) {
  const Case& c = GetParam();
  if (c.svc_update_version) registry.strings[{kVersionKey, "svcUpdateVersion"}] = *c.svc_update_version;
  if (c.version) registry.strings[{kVersionKey, "Version"}] = *c.version;
  if (c.entry64) registry.dwords[{kKey64, kEntry}] = *c.entry64;
  if (c.entry32) registry.dwords[{kKey32, kEntry}] = *c.entry32;

  // The object is gone at the end of this statement; the checks below read what it left in major
  // and the registry.
  BrowserEmulation(registry, dialogs, log, major).SetupBrowserEmulation();

  EXPECT_EQ(major, c.expected_major);
  EXPECT_EQ(registry.readDword(kKey64, kEntry), c.expected64);
  EXPECT_EQ(registry.readDword(kKey32, kEntry), c.expected32);
  EXPECT_TRUE(dialogs.boxes.empty());
}

// Majors 7, 8 and 9 give 7000, 8000 and 9000, while 10 and 11 give 10999 and 11999. A major of 12,
// or no version at all, gives 7000. Svc10 holds both version values and takes the first. In the
// last case the text before the dot is " 9 ", which still reads as 9, whereas "11" without a dot
// stops setup with major 0 and nothing written.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupBrowserEmulationTest,
    ::testing::Values(
        Case{"Svc11", "11.0.90", std::nullopt, std::nullopt, std::nullopt, 11, 11999, 11999},
        Case{"Version9", std::nullopt, "9.0.8112.16421", std::nullopt, std::nullopt, 9, 9000, 9000},
        Case{"Version7", std::nullopt, "7.0.6000.16386", std::nullopt, std::nullopt, 7, 7000, 7000},
        Case{"Version8", std::nullopt, "8.0.6001.18702", std::nullopt, std::nullopt, 8, 8000, 8000},
        Case{"Svc10", "10.0.9200.16384", "9.0", std::nullopt, std::nullopt, 10, 10999, 10999},
        Case{"Version12OrAbove", "12.1.2", std::nullopt, std::nullopt, std::nullopt, 12, 7000, 7000},
        Case{"NoVersionAnywhere", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 7000, 7000},
        Case{"ZeroEntriesCountAsAbsent", "11.0.90", std::nullopt, 0, 0, 11, 11999, 11999},
        Case{"EntryOnlyInTwinStopsWrite", "11.0.90", std::nullopt, std::nullopt, 9000, 11, std::nullopt,
             9000},
        Case{"EntryOnlyInMainKeyStopsWrite", "11.0.90", std::nullopt, 8000, std::nullopt, 11, 8000,
             std::nullopt},
        Case{"ExistingEntryNeverChanged", "11.0.90", std::nullopt, 9000, 9000, 11, 9000, 9000},
        Case{"NoDotStopsSetup", "11", std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt,
             std::nullopt},
        Case{"EmptyTextStopsSetup", "", "9.0", std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt},
        Case{"NotANumberStopsSetup", "abc.1", std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt,
             std::nullopt},
        Case{"BlanksAroundNumber", " 9 .0", std::nullopt, std::nullopt, std::nullopt, 9, 9000, 9000}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(SetupBrowserEmulationTest, ZeroNumberVersionFallsBackToSecondChoice) {
  // Stored as a number, not as text: a zero here counts as no version, so "9.0.1" is used and
  // gives 9000.
  registry.dwords[{kVersionKey, "svcUpdateVersion"}] = 0;
  registry.strings[{kVersionKey, "Version"}] = "9.0.1";
  BrowserEmulation(registry, dialogs, log, major).SetupBrowserEmulation();
  EXPECT_EQ(major, 9u);
  EXPECT_EQ(registry.readDword(kKey64, kEntry), 9000u);
}

TEST_F(SetupBrowserEmulationTest, TextEntryCountsAsPresent) {
  registry.strings[{kVersionKey, "svcUpdateVersion"}] = "11.0";
  // The length is given because a plain literal would be cut at the NUL. Unlike a numeric 0, the
  // text "0" counts as an entry, so neither key is written.
  registry.strings[{kKey32, kEntry}] = std::string("0\0", 2);
  BrowserEmulation(registry, dialogs, log, major).SetupBrowserEmulation();
  EXPECT_FALSE(registry.readDword(kKey64, kEntry));
  EXPECT_FALSE(registry.readDword(kKey32, kEntry));
}

// A failed write is silent and leaves no mark, so the second run finds both keys still empty and
// writes them.
TEST_F(SetupBrowserEmulationTest, KeysThatCannotBeOpenedWriteNothingAndTryAgainNextStart) {
  registry.strings[{kVersionKey, "Version"}] = "11.0";
  registry.read_only_keys = {kKey64, kKey32};
  BrowserEmulation(registry, dialogs, log, major).SetupBrowserEmulation();
  EXPECT_FALSE(registry.readDword(kKey64, kEntry));
  EXPECT_TRUE(dialogs.boxes.empty());

  registry.read_only_keys.clear();
  BrowserEmulation(registry, dialogs, log, major).SetupBrowserEmulation();
  EXPECT_EQ(registry.readDword(kKey64, kEntry), 11999u);
  EXPECT_EQ(registry.readDword(kKey32, kEntry), 11999u);
}

// A registry whose writes fail unexpectedly: the user sees the description and setup goes on.
class ThrowingRegistry : public FakeRegistry {
 public:
  bool writeDword(const std::string& key, const std::string& name, std::uint32_t value) override {
    // Throws for one key and lets the other through, so the test can see whether setup gets past
    // the failure.
    if (key == kKey64) throw std::runtime_error("Access is denied.");
    return FakeRegistry::writeDword(key, name, value);
  }
};

TEST_F(SetupBrowserEmulationTest, UnexpectedWriteErrorIsShownAndSetupGoesOn) {
  ThrowingRegistry throwing;
  throwing.strings[{kVersionKey, "Version"}] = "9.0";
  BrowserEmulation(throwing, dialogs, log, major).SetupBrowserEmulation();
  // Must stop the test on failure, since the next line reads the first box.
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "Access is denied.");
  EXPECT_EQ(throwing.readDword(kKey32, kEntry), 9000u);
}

TEST_F(SetupBrowserEmulationTest, DebugLineCarriesTheVersion) {
  log.Debug = true;
  registry.strings[{kVersionKey, "svcUpdateVersion"}] = "11.0.90";
  BrowserEmulation(registry, dialogs, log, major).SetupBrowserEmulation();
  // Matching up to the line end shows that the major number 11 is logged, not the whole text
  // 11.0.90.
  EXPECT_NE(ReadFile(log.logPath()).find("Browser Version  ->  = 11\r\n"), std::string::npos);
}

TEST(RegReadValueTest, TextWithoutNulDwordAsNumberAndMissingAsNothing) {
  FakeRegistry registry;
  // Five characters: "11.0" and a closing NUL, which RegReadValue has to take off.
  registry.strings[{"K", "s"}] = std::string("11.0\0", 5);
  registry.dwords[{"K", "d"}] = 42;
  EXPECT_EQ(RegReadValue(registry, "K", "s"), RegValue{std::string("11.0")});
  EXPECT_EQ(RegReadValue(registry, "K", "d"), RegValue{std::uint32_t{42}});
  // A missing name under a known key and a missing key both give nothing.
  EXPECT_FALSE(RegReadValue(registry, "K", "missing"));
  EXPECT_FALSE(RegReadValue(registry, "Other", "s"));
}

}  // namespace
}  // namespace callvane::test
