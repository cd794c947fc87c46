/*
 * Checks how session.initialize() decides between keeping a stored key, logging in and opening the
 * credentials panel, for the XML and the HTTP lookup types. Settings go in first, through
 * ConfigureXml or app.settings, because only the first initialize of a run reads them. The call
 * then works on app.state, and the tests compare that state with the logins counted and the
 * addresses fetched. Two value-parameterised suites cover key age and missing web credentials; the
 * single tests cover waiting, encoding, logging and a refused connection.
 */
#include <gtest/gtest.h>

#include "XmlFixture.h"

namespace callvane::test {
namespace {

using namespace std::chrono_literals;

class XmlSessionTest : public XmlLookupFixture {};

// Renewal of a stored key by its age in local clock hours: more than 24 hour boundaries.
struct KeyAgeCase {
  const char* name;
  const char* stored_key;  // "" leaves the setting out
  const char* key_time;
  LocalDateTime now;
  bool expect_login;
};

class KeyAgeTest : public XmlLookupFixture, public ::testing::WithParamInterface<KeyAgeCase> {};

// The clock has to be set before initialize, which measures the key's age against it. A key is
// renewed by one login and no more, and startup finishes whether or not a login was needed.
TEST_P(KeyAgeTest, RenewsOnlyWhenMissingOrTooOld) {
  const KeyAgeCase& c = GetParam();
  tp.clock.set(c.now);
  // A key is stored in protected form, but an empty one is passed as empty text, so the case
  // really means no key and not a protected empty string.
  ConfigureXml(*c.stored_key ? *ProtectSecret(tp.protector, c.stored_key) : "", c.key_time);
  AddStation("ZZ9ZZZ", {{"fname", "JO"}});

  session.initialize();

  EXPECT_EQ(LoginCount(), c.expect_login ? 1 : 0);
  EXPECT_TRUE(app.state.InitializeDone);
  // After a login the state holds a newly issued key, so only a kept key can be compared with the
  // stored one.
  if (!c.expect_login) {
    EXPECT_EQ(app.state.SessionKey, c.stored_key);
  }
}

// The paired cases sit on both sides of the limit and show that hour boundaries count, not elapsed
// time. From 23:30 to 23:00 the next day is 23.5 hours but crosses 24 boundaries, so the key
// stays; half an hour of clock time past that, midnight is the 25th and forces a login. GoogleTest
// needs the case names to be unique within the suite and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Session, KeyAgeTest,
    ::testing::Values(
        // 10:59 on New Year's Eve: 24 boundaries at 10:59 next day, 25 from 11:00.
        KeyAgeCase{"MidnightYearEnd24", "oldkey", "12/31/2026 10:59:00 AM", {2027, 1, 1, 10, 59, 59}, false},
        KeyAgeCase{"MidnightYearEnd25", "oldkey", "12/31/2026 10:59:00 AM", {2027, 1, 1, 11, 0, 0}, true},
        // The end of February: 23:30 on the 28th to 23:00 on 1 March is 24; midnight is 25.
        KeyAgeCase{"MonthEnd24", "oldkey", "02/28/2027 11:30:00 PM", {2027, 3, 1, 23, 59, 0}, false},
        KeyAgeCase{"MonthEnd25", "oldkey", "02/28/2027 11:30:00 PM", {2027, 3, 2, 0, 0, 0}, true},
        // A leap year's 29 February counts.
        KeyAgeCase{"LeapDay24", "oldkey", "02/28/2028 11:30:00 PM", {2028, 2, 29, 23, 0, 0}, false},
        KeyAgeCase{"LeapDay25", "oldkey", "02/28/2028 11:30:00 PM", {2028, 3, 1, 0, 0, 0}, true},
        KeyAgeCase{"NoStoredKey", "", "12/16/2026 9:00:00 AM", {2026, 12, 16, 9, 30, 0}, true},
        KeyAgeCase{"KeyNotSet", "Not Set", "12/16/2026 9:00:00 AM", {2026, 12, 16, 9, 30, 0}, true},
        KeyAgeCase{"TimeNotADate", "oldkey", "yesterday-ish", {2026, 12, 16, 9, 30, 0}, true},
        // No stored time reads as now: a fresh key.
        KeyAgeCase{"NoStoredTime", "oldkey", "", {2026, 12, 16, 9, 30, 0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The key is written without ProtectSecret. With no login made, the value in the state can only
// have come from the setting, unchanged.
TEST_F(XmlSessionTest, StoredKeyInAnotherFormIsTakenAsItIs) {
  ConfigureXml("plainkey42", "12/16/2026 9:00:00 AM");
  session.initialize();
  EXPECT_EQ(LoginCount(), 0);
  EXPECT_EQ(app.state.SessionKey, "plainkey42");
}

TEST_F(XmlSessionTest, ReadsTheSettingsOncePerRun) {
  ConfigureXml();
  session.initialize();
  // The later count of 1 proves nothing unless the first initialize really logged in, so the test
  // stops here if it did not.
  ASSERT_EQ(LoginCount(), 1);
  // Either change would show if the settings were read again: the user name would become SOMEONE,
  // and the empty key would cause a second login.
  app.settings.WriteIniValue("XMLUserName", "SOMEONE");
  app.settings.WriteIniValue("SessionKey", "");
  session.initialize();
  EXPECT_EQ(LoginCount(), 1);
  EXPECT_EQ(app.state.UserName, qrz.user);
}

TEST_F(XmlSessionTest, OlderShiftedPasswordIsRead) {
  ConfigureXml();
  // Written after ConfigureXml, so the shifted form is the one initialize finds. The plain
  // password must then turn up both in the state and at the service.
  app.settings.WriteIniValue("XMLPassword", ShiftToOlderForm(qrz.password));
  session.initialize();
  EXPECT_EQ(app.state.UserPassword, qrz.password);
  EXPECT_EQ(qrz.last_login_password, qrz.password);
}

TEST_F(XmlSessionTest, LoginValuesArePercentEncodedAndThePasswordIsNeverLogged) {
  app.log.Debug = true;
  qrz.user = "ZZ1 USER;x";
  // Holds the characters that would break the address if sent raw. A semicolon ends a field there,
  // so an unencoded one would cut the password to its first three characters.
  qrz.password = "p w;d&s=1%";
  ConfigureXml();
  session.initialize();

  ASSERT_EQ(tp.inet.fetched.size(), 1u);
  EXPECT_EQ(tp.inet.fetched[0],
            "https://xmldata.qrz.com/xml/current/?username=ZZ1%20USER%3Bx;password=p%20w%3Bd%26s%3D1%25;"
            "agent=Logger32_Callvane");
  EXPECT_EQ(qrz.last_login_user, qrz.user);
  EXPECT_EQ(qrz.last_login_password, qrz.password);
  const std::string log = Log();
  // Proves that the request was logged at all; without it the checks for absent text below would
  // also pass on an empty log.
  EXPECT_NE(log.find("SessionSendString "), std::string::npos);
  EXPECT_EQ(log.find(qrz.password), std::string::npos);
  // The encoded password must be missing too, since it can be turned back into the plain one. The
  // same goes for the issued session key.
  EXPECT_EQ(log.find("p%20w"), std::string::npos);
  EXPECT_EQ(log.find(qrz.keys_issued.at(0)), std::string::npos);
}

TEST_F(XmlSessionTest, WaitsForAUserNamePumpingEvents) {
  app.settings.WriteIniValue("LookupType", "XML");
  int panels = 0;
  app.subsystems.mnuSetUsernameandPassword_Click = [&] { ++panels; };
  // The user saves the panel five seconds later.
  auto id = tp.loop.startTimer(5000ms, [&] {
    app.state.UserName = qrz.user;
    app.state.UserPassword = qrz.password;
  });
  // Returns only if the wait keeps the event loop running, because the timer callback that
  // supplies the name runs from that loop.
  session.initialize();
  tp.loop.stopTimer(id);

  EXPECT_EQ(panels, 1);
  // Shows that initialize was still waiting when the timer fired, while the panel count of 1 shows
  // that it did not reopen the panel during the wait.
  EXPECT_GE(tp.loop.now(), 5000ms);
  EXPECT_EQ(LoginCount(), 1);
  EXPECT_TRUE(app.state.InitializeDone);
}

TEST_F(XmlSessionTest, WaitForAUserNameEndsWhenTheProgramCloses) {
  app.settings.WriteIniValue("LookupType", "XML");
  // No user name ever arrives here, so quitting the loop is what ends the wait. Startup then stays
  // unfinished and nothing is sent.
  auto id = tp.loop.startTimer(3000ms, [&] { tp.loop.quit(); });
  session.initialize();
  tp.loop.stopTimer(id);

  EXPECT_EQ(LoginCount(), 0);
  EXPECT_TRUE(tp.inet.fetched.empty());
  EXPECT_FALSE(app.state.InitializeDone);
}

// The web type: when the credentials panel opens (it does not wait).
struct HttpCase {
  const char* name;
  const char* extended;
  const char* user;      // "" leaves it out
  const char* password;  // "" leaves it out
  bool expect_panel;
};

class HttpInitializeTest : public XmlLookupFixture, public ::testing::WithParamInterface<HttpCase> {};

// The password is stored protected and must come back plain in the state. Timer1 has to be running
// even in the cases that open the panel, and startup alone must not fetch a page.
TEST_P(HttpInitializeTest, OpensThePanelOnlyForMissingCredentials) {
  const HttpCase& c = GetParam();
  app.settings.WriteIniValue("LookupType", "HTTP");
  app.settings.WriteIniValue("HTTPUseExtendedData", c.extended);
  if (*c.user) app.settings.WriteIniValue("HTTPUsername", c.user);
  if (*c.password) app.settings.WriteIniValue("HTTPPassword", *ProtectSecret(tp.protector, c.password));
  int panels = 0;
  app.subsystems.mnuSetUsernameandPassword_Click = [&] { ++panels; };

  session.initialize();

  EXPECT_EQ(panels, c.expect_panel ? 1 : 0);
  EXPECT_TRUE(app.main.Timer1.enabled());
  EXPECT_FALSE(view.isVisible(MainControl::mnuShowExtendedAlways));
  EXPECT_FALSE(view.isVisible(MainControl::lblLookupCallsign));
  EXPECT_TRUE(tp.inet.fetched.empty());
  if (*c.password) {
    EXPECT_EQ(app.state.UserPassword, c.password);
  }
}

// A missing user name matters only when extended data is on, while a missing password opens the
// panel even with it off.
INSTANTIATE_TEST_SUITE_P(Session, HttpInitializeTest,
                         ::testing::Values(HttpCase{"AllSet", "True", "ZZ1WEB", "pw", false},
                                           HttpCase{"NoUserNoExtended", "False", "", "pw", false},
                                           HttpCase{"NoUserExtended", "True", "", "pw", true},
                                           HttpCase{"NoPassword", "False", "ZZ1WEB", "", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(XmlSessionTest, UnreachableLoginTellsTheUserOnceAndAnswersEmpty) {
  ConfigureXml();
  // The refused login still counts as a fetch, which is why one entry is expected at the end.
  tp.inet.responder = nullptr;  // every address refused
  Request("ZZ9ZZZ");

  ASSERT_EQ(tp.dialogs.boxes.size(), 1u);
  EXPECT_NE(tp.dialogs.boxes[0].text.find("Connection refused"), std::string::npos);
  // A failed lookup still answers, with a blank record and one notice, and leaves no search
  // pending in the state.
  EXPECT_EQ(Record(), "\r\n");
  EXPECT_EQ(notices, 1);
  EXPECT_TRUE(app.state.SearchString.empty());
  EXPECT_FALSE(app.state.DoingLookup);
  // The login was the only attempt: the lookup did not try the service again.
  EXPECT_EQ(tp.inet.fetched.size(), 1u);
}

}  // namespace
}  // namespace callvane::test
