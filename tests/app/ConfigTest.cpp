/*
 * Checks that Config::Load gives https addresses when there is no settings file, and that
 * non-empty keys of the [Config] section replace them.
 */
#include "app/Config.h"

#include <gtest/gtest.h>

#include "app/Settings.h"
#include "support/TempDir.h"

namespace callvane {
namespace {

TEST(Config, DefaultsAreSecureAndTheConfigSectionOverridesThem) {
  test::TempDir dir;
  Settings settings(dir.path());
  const Config defaults = Config::Load(settings);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the prefix is there.
  for (const std::string* base : {&defaults.XMLLoginBase, &defaults.XMLBase, &defaults.WebBase,
                                  &defaults.WebSecureBase, &defaults.UpdateBase})
    EXPECT_EQ(base->rfind("https://", 0), 0u) << *base;

  // The same key stands first under [Settings], so a reader that ignored sections would return
  // that value.
  test::WriteFile(dir / "Callvane.ini",
                  "[Settings]\r\nXMLBase=http://wrong.section\r\n[Config]\r\nxmlbase=http://127.0.0.1:8080\r\n"
                  "ServiceSiteName=Stub.example\r\nWebBase=\r\n");
  const Config config = Config::Load(settings);
  EXPECT_EQ(config.XMLBase, "http://127.0.0.1:8080");
  EXPECT_EQ(config.ServiceSiteName, "Stub.example");
  EXPECT_EQ(config.WebBase, defaults.WebBase);  // empty keeps the default
  EXPECT_EQ(config.XMLLoginBase, defaults.XMLLoginBase);
}

}  // namespace
}  // namespace callvane
