/*
 * Checks how a run without windows gets its credentials: a message box tells the user to run
 * --configure, and a watcher on the event loop then picks up what was written to the settings
 * file. The fixture plays the part of --configure by writing the same keys, and moves the fake
 * loop's time forward to let the watcher run. One test puts a real XmlSession on top, to show that
 * its wait for a user name ends this way.
 */
#include "app/HeadlessCredentials.h"

#include <gtest/gtest.h>

#include "app/Application.h"
#include "app/StoredSecret.h"
#include "link/ResultRecord.h"
#include "platform/headless/HeadlessFormView.h"
#include "support/TempDir.h"
#include "support/TestPlatform.h"
#include "xmllookup/XmlSession.h"

namespace callvane {
namespace {

using namespace std::chrono_literals;

class HeadlessCredentialsTest : public testing::Test {
 protected:
  void SetUp() override { credentials.Wire(app.subsystems); }

  // What `callvane --configure` leaves in the settings file.
  void Configure(const std::string& type, const std::string& user, const std::string& password) {
    app.settings.WriteIniValue("LookupType", type);
    app.settings.WriteIniValue(type + "UserName", user);
    // Stored sealed, as the readers expect it. The result is dereferenced unchecked, so the test
    // protector has to succeed.
    app.settings.WriteIniValue(type + "Password", *ProtectSecret(tp.protector, password));
  }

  test::TempDir dir;
  test::TestPlatform tp;
  Platform platform = tp.platform();
  HeadlessFormView<MainControl> view;
  // Holds on to the members above it and is used by the one below, so the order of declaration
  // matters.
  Application app{platform, dir.path(), view};
  HeadlessCredentials credentials{app};
};

TEST_F(HeadlessCredentialsTest, TellsOnceThenTakesTheCredentialsFromTheSettingsFile) {
  app.state.LookupType = "XML";
  credentials.ShowPasswordSetup();
  credentials.ShowPasswordSetup();
  ASSERT_EQ(tp.dialogs.boxes.size(), 1u);
  EXPECT_NE(tp.dialogs.boxes[0].text.find("--configure --type XML --user NAME"), std::string::npos);

  // Time passing without credentials must change nothing. After Configure, one more second is
  // enough for the watcher to see them.
  tp.loop.advance(3s);
  EXPECT_EQ(app.state.UserName, "Not Set");
  Configure("XML", "ZZ1TEST", "s3cret pass");
  tp.loop.advance(1s);
  EXPECT_EQ(app.state.UserName, "ZZ1TEST");
  EXPECT_EQ(app.state.UserPassword, "s3cret pass");
  // Writing the password on purpose shows that the watcher also registered it as a secret with the
  // log.
  app.log.DebugWrite("check ", "s3cret pass");
  EXPECT_EQ(test::ReadFile(dir / "CallvaneDebugLog.txt").find("s3cret"), std::string::npos);
}

TEST_F(HeadlessCredentialsTest, TheWatcherTakesOnlyTheCredentialsOfTheRunningType) {
  app.state.LookupType = "XML";
  credentials.ShowPasswordSetup();
  // --configure for the web site meanwhile: its user must not log in to the XML service.
  Configure("HTTP", "ZZ1WEB", "web pass");
  // Configure has changed LookupType in the file to HTTP, but the running state still says XML,
  // and that is what the watcher must go by.
  tp.loop.advance(3s);
  EXPECT_EQ(app.state.UserName, "Not Set");
  EXPECT_EQ(app.state.UserPassword, "Not Set");
  Configure("XML", "ZZ1XML", "xml pass");
  tp.loop.advance(1s);
  EXPECT_EQ(app.state.UserName, "ZZ1XML");
  EXPECT_EQ(app.state.UserPassword, "xml pass");
}

TEST_F(HeadlessCredentialsTest, AWaitingXmlLookupGoesOnOnceConfigured) {
  app.settings.WriteIniValue("LookupType", "XML");
  ResultRecord record(app);
  XmlSession session(app, record);
  // The user runs --configure while Callvane tells them to.
  tp.dialogs.onShow = [&](const test::FakeDialogs::Box&) {
    if (app.state.UserName == "Not Set") Configure("XML", "ZZ1TEST", "pw");
  };
  // Returns only once a user name has arrived, since its wait loop has no other way out than
  // shutdown. No reply handler is set, so the test looks at the login request alone.
  session.initialize();
  EXPECT_EQ(app.state.UserName, "ZZ1TEST");
  ASSERT_FALSE(tp.inet.fetched.empty());
  EXPECT_NE(tp.inet.fetched[0].find("username=ZZ1TEST"), std::string::npos) << tp.inet.fetched[0];
}

TEST_F(HeadlessCredentialsTest, NoLookupTypeTellsHowAndEndsTheProgram) {
  app.subsystems.configureapp();
  ASSERT_EQ(tp.dialogs.boxes.size(), 1u);
  EXPECT_NE(tp.dialogs.boxes[0].text.find("--configure --type XML|HTTP"), std::string::npos);
  EXPECT_TRUE(tp.loop.quitting());
}

}  // namespace
}  // namespace callvane
