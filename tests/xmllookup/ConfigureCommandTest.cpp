#include "xmllookup/ConfigureCommand.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/Settings.h"
#include "app/StoredSecret.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

namespace callvane::test {
namespace {

class ConfigureCommandTest : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& args, std::optional<std::string> password) {
    std::string error;
    auto options = ParseConfigureOptions(args, error);
    if (!options) return 64;
    return RunConfigureCommand(
        settings, protector, *options, [&] { return password; }, out, err);
  }
  std::string Value(const std::string& key) { return settings.ReadIniValue(key, "<none>"); }

  TempDir dir;
  Settings settings{dir.path()};
  FakeDataProtector protector;
  std::ostringstream out, err;
};

TEST_F(ConfigureCommandTest, StoresXmlTypeUserAndProtectedPassword) {
  ASSERT_EQ(Run({"--type", "XML", "--user", "ZZ1ABC"}, "s3cret pw"), 0);
  EXPECT_EQ(Value("LookupType"), "XML");
  EXPECT_EQ(Value("XMLUserName"), "ZZ1ABC");
  EXPECT_EQ(RevealStoredPassword(protector, Value("XMLPassword")), "s3cret pw");
  EXPECT_EQ(ReadFile(settings.iniPath()).find("s3cret"), std::string::npos);
  EXPECT_EQ(out.str().find("s3cret"), std::string::npos);
  // The default settings were written first, as at a first start.
  EXPECT_EQ(Value("HTTPUserName"), "Not Set");
}

TEST_F(ConfigureCommandTest, UnchangedCredentialsAreNotWrittenAgain) {
  ASSERT_EQ(Run({"--type", "XML", "--user", "ZZ1ABC"}, "pw"), 0);
  const std::string before = ReadFile(settings.iniPath());
  ASSERT_EQ(Run({"--type", "XML", "--user", "ZZ1ABC"}, "pw"), 0);
  EXPECT_EQ(ReadFile(settings.iniPath()), before);
}

TEST_F(ConfigureCommandTest, WebCredentialsTurnOnExtendedData) {
  settings.WriteIniValue("HTTPUseExtendedData", "False");
  ASSERT_EQ(Run({"--type", "HTTP", "--user", "ZZ1WEB"}, "webpw"), 0);
  EXPECT_EQ(Value("LookupType"), "HTTP");
  EXPECT_EQ(Value("HTTPUserName"), "ZZ1WEB");
  EXPECT_EQ(RevealStoredPassword(protector, Value("HTTPPassword")), "webpw");
  EXPECT_EQ(Value("HTTPUseExtendedData"), "True");
}

TEST_F(ConfigureCommandTest, RefusesBadOptionsAndAMissingPassword) {
  const std::vector<std::vector<std::string>> kBad = {
      {"--type", "FTP", "--user", "A"}, {"--type", "XML"}, {"--user", "A"}, {"--type", "XML", "--user"}};
  for (const auto& args : kBad) {
    std::string error;
    EXPECT_FALSE(ParseConfigureOptions(args, error).has_value());
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(Run({"--type", "XML", "--user", "ZZ1ABC"}, std::nullopt), 1);
  EXPECT_FALSE(std::filesystem::exists(settings.iniPath()));
}

class RefusingProtector : public DataProtector {
 public:
  std::optional<std::string> protect(const std::string&) override { return std::nullopt; }
  std::optional<std::string> unprotect(const std::string&) override { return std::nullopt; }
};

TEST_F(ConfigureCommandTest, NothingIsStoredWhenThePasswordCannotBeProtected) {
  RefusingProtector refusing;
  EXPECT_NE(ConfigureCredentials(settings, refusing, {"XML", "ZZ1ABC"}, "pw"), "");
  EXPECT_EQ(Value("LookupType"), "<none>");
  EXPECT_EQ(Value("XMLPassword"), "<none>");
}

}  // namespace
}  // namespace callvane::test
