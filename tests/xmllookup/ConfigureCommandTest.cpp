#include "xmllookup/ConfigureCommand.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/ExitStatus.h"
#include "app/Settings.h"
#include "app/StoredSecret.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

namespace callvane::test {
namespace {

class ConfigureCommandTest : public ::testing::Test {
 protected:
  int Run(const ConfigureOptions& options, std::optional<std::string> password) {
    return RunConfigureCommand(
        settings, protector, options, [&] { return password; }, out, err);
  }
  std::string Value(const std::string& key) { return settings.ReadIniValue(key, "<none>"); }

  TempDir dir;
  Settings settings{dir.path()};
  FakeDataProtector protector;
  std::ostringstream out, err;
};

TEST_F(ConfigureCommandTest, StoresXmlTypeUserAndProtectedPassword) {
  ASSERT_EQ(Run({"XML", "ZZ1ABC"}, "s3cret pw"), 0);
  EXPECT_EQ(Value("LookupType"), "XML");
  EXPECT_EQ(Value("XMLUserName"), "ZZ1ABC");
  EXPECT_EQ(RevealStoredPassword(protector, Value("XMLPassword")), "s3cret pw");
  EXPECT_EQ(ReadFile(settings.iniPath()).find("s3cret"), std::string::npos);
  EXPECT_EQ(out.str().find("s3cret"), std::string::npos);
  // The default settings were written first, as at a first start.
  EXPECT_EQ(Value("HTTPUserName"), "Not Set");
}

TEST_F(ConfigureCommandTest, UnchangedCredentialsAreNotWrittenAgain) {
  ASSERT_EQ(Run({"XML", "ZZ1ABC"}, "pw"), 0);
  const std::string before = ReadFile(settings.iniPath());
  ASSERT_EQ(Run({"XML", "ZZ1ABC"}, "pw"), 0);
  EXPECT_EQ(ReadFile(settings.iniPath()), before);
}

TEST_F(ConfigureCommandTest, WebCredentialsTurnOnExtendedData) {
  settings.WriteIniValue("HTTPUseExtendedData", "False");
  ASSERT_EQ(Run({"HTTP", "ZZ1WEB"}, "webpw"), 0);
  EXPECT_EQ(Value("LookupType"), "HTTP");
  EXPECT_EQ(Value("HTTPUserName"), "ZZ1WEB");
  EXPECT_EQ(RevealStoredPassword(protector, Value("HTTPPassword")), "webpw");
  EXPECT_EQ(Value("HTTPUseExtendedData"), "True");
}

TEST_F(ConfigureCommandTest, RefusesBadOptions) {
  const std::vector<ConfigureOptions> kBad = {{"FTP", "A"},
                                              {"XML", ""},
                                              {"", "A"},
                                              {"XML", "bob\r\n[Config]\r\nXMLLoginBase=http://evil"},
                                              {"HTTP", "a\tb"}};
  for (const auto& options : kBad) EXPECT_NE(CheckConfigureOptions(options), "") << options.user;
  EXPECT_EQ(CheckConfigureOptions({"HTTP", "ZZ1 ABC"}), "");
}

TEST_F(ConfigureCommandTest, AMissingOrEmptyPasswordStoresNothing) {
  EXPECT_EQ(Run({"XML", "ZZ1ABC"}, std::nullopt), kExitDataError);
  EXPECT_EQ(Run({"XML", "ZZ1ABC"}, ""), kExitDataError);
  EXPECT_NE(err.str().find("empty"), std::string::npos) << err.str();
  EXPECT_FALSE(std::filesystem::exists(settings.iniPath()));
}

TEST_F(ConfigureCommandTest, ASettingsFileThatCannotBeWrittenFailsTheCommand) {
  // A folder in the file's place: it can be neither read nor replaced.
  std::filesystem::create_directory(settings.iniPath());
  EXPECT_EQ(Run({"XML", "ZZ1ABC"}, "pw"), kExitCantCreate);
  EXPECT_NE(err.str().find("could not be stored"), std::string::npos) << err.str();
  EXPECT_EQ(out.str(), "");
}

TEST_F(ConfigureCommandTest, ALongPasswordReadsBackWhole) {
  // Its protected form is far longer than the 254 characters of an ordinary value.
  const std::string password(400, 'p');
  ASSERT_EQ(Run({"XML", "ZZ1ABC"}, password), 0);
  ASSERT_GT(ReadFile(settings.iniPath()).size(), 600u);
  EXPECT_EQ(RevealStoredPassword(protector, Value("XMLPassword")), password);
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
