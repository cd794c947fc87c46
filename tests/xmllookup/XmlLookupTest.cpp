/*
 * Drives whole lookup requests through the program against a fake service and checks what comes
 * out: the record file, the message boxes, the stored key and the log. Most tests make one good
 * request first, so that a session key exists, then change the service's behaviour and make
 * another. Login, query and notice counts show which path a request took. Where a service never
 * recovers, the tests check that the request still ends with an empty record and that the next one
 * works again.
 */
#include <gtest/gtest.h>

#include "XmlFixture.h"
#include "xmllookup/XmlTexts.h"

namespace callvane::test {
namespace {

using namespace std::chrono_literals;

// Removes one closing line break and splits at '|', keeping empty fields, so 21 bars give 22
// fields. An empty record still gives one empty field, which makes index 0 valid for any input.
std::vector<std::string> Fields(std::string record) {
  if (record.size() >= 2 && record.substr(record.size() - 2) == "\r\n") record.resize(record.size() - 2);
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const auto bar = record.find('|', start);
    // Without a further bar the length becomes very large and substr cuts it to the rest of the
    // text.
    fields.push_back(record.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return fields;
}

// Twenty elements, to which AddStation adds the call. The blanks around addr1 show trimming, and
// eqsl "2" is neither yes nor no. No element fills field 18, so a full record still has a gap
// there.
const std::map<std::string, std::string> kFullStation = {{"fname", "JOHN Q"},
                                                         {"name", "DOE"},
                                                         {"addr1", " 1 MAIN ST "},
                                                         {"addr2", "ANYTOWN"},
                                                         {"state", "CT"},
                                                         {"zip", "06000"},
                                                         {"country", "USA"},
                                                         {"class", "E"},
                                                         {"p_call", "ZZ0OLD"},
                                                         {"county", "HARTFORD"},
                                                         {"grid", "FN31"},
                                                         {"lat", "41.7"},
                                                         {"lon", "-72.7"},
                                                         {"email", "jq@example.invalid"},
                                                         {"url", "http://example.invalid/"},
                                                         {"qslmgr", "DIRECT"},
                                                         {"iota", "NA-001"},
                                                         {"mqsl", "1"},
                                                         {"lotw", "0"},
                                                         {"eqsl", "2"}};

class XmlLookupTest : public XmlLookupFixture {
 protected:
  // Stores a user and password but no session key, so the first request of each test has to log
  // in.
  void SetUp() override { ConfigureXml(); }
};

TEST_F(XmlLookupTest, FirstLookupLogsInOnceAndMapsAll22Fields) {
  AddStation("ZZ9ZZZ", kFullStation);
  Request("ZZ9ZZZ");

  EXPECT_EQ(LoginCount(), 1);
  EXPECT_EQ(qrz.queries, 1);
  EXPECT_EQ(Record(),
            "ZZ9ZZZ|JOHN Q|DOE|1 MAIN ST|ANYTOWN|CT|06000|USA|E|ZZ0OLD|HARTFORD|FN31|41.7|-72.7|"
            "jq@example.invalid|http://example.invalid/|DIRECT||NA-001|Y|N|\r\n");
  // Answered by the lookup that the login re-issued; the hook's own lookup then finds
  // SearchString empty and does nothing.
  EXPECT_EQ(notices, 1);
  // The lookup state must be back at rest after the request, or a later one could find it still
  // marked as busy.
  EXPECT_FALSE(app.state.DoingLookup);
  EXPECT_TRUE(app.state.SearchString.empty());
  EXPECT_FALSE(app.main.Timer1.enabled());
  EXPECT_EQ(update_checks, 1);
  EXPECT_EQ(view.text(MainControl::lblLookupCallsign), "ZZ9ZZZ");
}

TEST_F(XmlLookupTest, SecondLookupUsesTheKeyWithoutLoggingIn) {
  AddStation("ZZ9ZZZ", kFullStation);
  // The fake compares call signs with case, so the request for "zz8aa" below misses this station
  // on purpose.
  AddStation("ZZ8AA", {{"fname", "ANN"}});
  Request("ZZ9ZZZ");
  Request("zz8aa");

  EXPECT_EQ(LoginCount(), 1);
  EXPECT_EQ(qrz.queries, 2);
  EXPECT_EQ(tp.inet.fetched.back(), "https://xmldata.qrz.com/xml/current/?s=key1f00d;callsign=zz8aa");
  // Not found: the call as sent, not as the service spells it.
  EXPECT_EQ(Record(), "zz8aa not found in lookup database|\r\n");
  EXPECT_EQ(notices, 2);
}

// Absent elements leave empty fields in place; the QSL flags map 1/0/other to Y/N/empty.
struct MappingCase {
  // Names in drop are erased from the full station before set is applied, so one case can remove
  // some elements and change others.
  const char* name;
  std::vector<std::string> drop;
  std::map<std::string, std::string> set;
  std::map<int, std::string> expect;  // 1-based field -> value
};

class MappingTest : public XmlLookupFixture, public ::testing::WithParamInterface<MappingCase> {};

TEST_P(MappingTest, FieldsKeepTheirPlaces) {
  ConfigureXml();
  auto fields = kFullStation;
  for (const auto& d : GetParam().drop) fields.erase(d);
  for (const auto& [k, v] : GetParam().set) fields[k] = v;
  AddStation("ZZ9ZZZ", fields);
  Request("ZZ9ZZZ");

  const auto got = Fields(Record());
  // Must stop here on a wrong count, because the checks below index up to the 22nd field.
  ASSERT_EQ(got.size(), 22u) << Record();
  EXPECT_EQ(got[17], "");
  // Positions count from 1 as in the record, so field 4, addr1, is got[3].
  for (const auto& [pos, value] : GetParam().expect) EXPECT_EQ(got[pos - 1], value) << "field " << pos;
}

// An absent eqsl and an eqsl with empty text both end as an empty field. A flag is compared
// untrimmed, so " 1" is not yes, while an ordinary field made only of blanks becomes empty.
INSTANTIATE_TEST_SUITE_P(
    Reply, MappingTest,
    ::testing::Values(
        MappingCase{"NoAddr2NoEqsl", {"addr2", "eqsl"}, {}, {{4, "1 MAIN ST"}, {5, ""}, {6, "CT"}, {22, ""}}},
        MappingCase{"FlagsOneZeroTwo",
                    {},
                    {{"mqsl", "1"}, {"lotw", "0"}, {"eqsl", "2"}},
                    {{20, "Y"}, {21, "N"}, {22, ""}}},
        MappingCase{"FlagsZeroOneEmpty",
                    {},
                    {{"mqsl", "0"}, {"lotw", "1"}, {"eqsl", ""}},
                    {{20, "N"}, {21, "Y"}, {22, ""}}},
        MappingCase{"FlagsWithSpacesAreNotOne", {}, {{"mqsl", " 1"}}, {{20, ""}}},
        MappingCase{
            "OnlyCall",
            {"fname", "name", "addr1", "addr2", "state", "zip",    "country", "class", "p_call", "county",
             "grid",  "lat",  "lon",   "email", "url",   "qslmgr", "iota",    "mqsl",  "lotw",   "eqsl"},
            {},
            {{1, "ZZ9ZZZ"}, {2, ""}, {19, ""}, {22, ""}}},
        MappingCase{
            "SpacesTrimmedButNotInCall", {}, {{"name", "  DOE  "}, {"grid", "   "}}, {{3, "DOE"}, {12, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(XmlLookupTest, SessionTimeoutRenewsOnceAndRepeatsTheQueryWithoutABox) {
  AddStation("ZZ9ZZZ", kFullStation);
  Request("ZZ9ZZZ");
  // Taken after the first request, so that the difference below counts only the notices of the
  // second.
  const int notices_before = notices;
  qrz.next_query_times_out = true;

  Request("ZZ9ZZZ");

  EXPECT_EQ(LoginCount(), 2);
  EXPECT_EQ(qrz.queries, 3);  // first lookup, the timed-out query, the repeat
  EXPECT_TRUE(tp.dialogs.boxes.empty());
  // The repeated lookup hands off, then the first one once more with the same record.
  EXPECT_EQ(notices - notices_before, 2);
  EXPECT_EQ(Fields(Record())[1], "JOHN Q");
  // The second key issued is now the one in use, so the renewal replaced the expired key in the
  // program's state as well.
  EXPECT_EQ(app.state.SessionKey, "key2f00d");
  EXPECT_FALSE(app.state.DoingLookup);
}

// The key carries the current time, so nothing about its age calls for a login before the query.
// Two queries with one login show the order: the stale key is tried and refused, a login follows,
// then the query is repeated.
TEST_F(XmlLookupTest, InvalidStoredKeyIsRenewedAtTheFirstQuery) {
  ConfigureXml("stalekey", FormatDateTime(tp.clock.now()));
  AddStation("ZZ9ZZZ", kFullStation);
  Request("ZZ9ZZZ");
  EXPECT_EQ(LoginCount(), 1);
  EXPECT_EQ(qrz.queries, 2);
  EXPECT_EQ(Fields(Record())[0], "ZZ9ZZZ");
}

TEST_F(XmlLookupTest, WrongPasswordShowsTheErrorAndTheProgramClosesASecondLater) {
  // The window has to be loaded first, since the end of the test watches it being unloaded by the
  // timer.
  ASSERT_EQ(app.main.Form_Load(), MainWindow::LoadResult::Loaded);
  // SetUp has already stored the former password, so changing the service's copy now makes the
  // stored one wrong.
  qrz.password = "another";
  AddStation("ZZ9ZZZ", kFullStation);
  Request("ZZ9ZZZ");

  ASSERT_EQ(tp.dialogs.boxes.size(), 1u);
  // The blank at the end comes from the service's own text, which is shown untrimmed.
  EXPECT_EQ(tp.dialogs.boxes[0].text,
            "QRZ has returned the following Error Message.\r\nUsername/password incorrect ");
  EXPECT_EQ(tp.dialogs.boxes[0].title, "Error Message");
  EXPECT_EQ(tp.dialogs.boxes[0].icon, Dialogs::Icon::Critical);
  EXPECT_TRUE(session.XMLServiceError);
  // A refused login must end the request, with no query sent without a key.
  EXPECT_EQ(qrz.queries, 0);
  EXPECT_TRUE(app.main.Timer2.enabled());
  // The two steps pin the delay to exactly 1000 ms: still loaded at 999, closed one later.
  tp.loop.advance(999ms);
  EXPECT_TRUE(app.main.loaded());
  tp.loop.advance(1ms);
  EXPECT_FALSE(app.main.loaded());
  EXPECT_TRUE(tp.loop.quitting());
}

TEST_F(XmlLookupTest, UserMessageComesFirstThenTheRecord) {
  AddStation("ZZ9ZZZ", kFullStation);
  qrz.message = "Your subscription ends soon";
  // A start value that no record can have, so a box that never appeared is not mistaken for an
  // empty record.
  std::string record_when_shown = "unset";
  tp.dialogs.onShow = [&](const FakeDialogs::Box&) {
    // The login's box comes while the query count is still 0 and is ignored. The fake counts a
    // query before it answers, so the second box is the one recorded here.
    if (qrz.queries > 0) record_when_shown = app.state.LookupRecord;
  };
  Request("ZZ9ZZZ");

  ASSERT_EQ(tp.dialogs.boxes.size(), 2u);  // the login reply and the call-sign reply
  EXPECT_EQ(tp.dialogs.boxes[1].text,
            "Callvane has returned the following User Message:\rYour subscription ends soon");
  EXPECT_EQ(tp.dialogs.boxes[1].title, "Callvane Error Message");
  EXPECT_EQ(tp.dialogs.boxes[1].icon, Dialogs::Icon::None);
  EXPECT_EQ(record_when_shown, "");
  EXPECT_EQ(Fields(Record())[0], "ZZ9ZZZ");
}

TEST_F(XmlLookupTest, ReplyThatNeverCarriesAKeyStopsAfterTwoRenewals) {
  AddStation("ZZ9ZZZ", kFullStation);
  Request("ZZ9ZZZ");
  // Set after a good request, so a valid key is in hand and the first fetch is a query, not a
  // login.
  qrz.always_html = true;
  // Fetches are counted at the transfer, because the fake's own counters do not move while it
  // answers with HTML.
  const std::size_t fetched_before = tp.inet.fetched.size();

  Request("ZZ9ZZZ");

  // The query, then the two renewals the bound allows.
  EXPECT_EQ(tp.inet.fetched.size() - fetched_before, 3u);
  ASSERT_EQ(tp.dialogs.boxes.size(), 1u);
  EXPECT_EQ(tp.dialogs.boxes[0].text, xmltexts::kRenewalLimitText);
  // Giving up still writes a record, an empty line, so the peer is not left with the previous
  // station's data.
  EXPECT_EQ(Record(), "\r\n");
  EXPECT_FALSE(app.state.DoingLookup);

  // The next request gets its own bound.
  qrz.always_html = false;
  Request("ZZ9ZZZ");
  EXPECT_EQ(Fields(Record())[0], "ZZ9ZZZ");
}

// Here initialize and the lookup both want a key. If each had its own allowance, the fetches would
// go beyond one login plus one set of renewals, and a second box could appear.
TEST_F(XmlLookupTest, FirstRequestAgainstAServiceThatNeverGivesAKeyHasOneBound) {
  AddStation("ZZ9ZZZ", kFullStation);
  qrz.always_html = true;
  Request("ZZ9ZZZ");

  // initialize's login and the renewals of the one bound; no query without a key.
  EXPECT_EQ(tp.inet.fetched.size(), 1u + XmlSession::kMaxRenewalsPerRequest);
  EXPECT_EQ(LoginCount(), 0);  // the HTML page is no login reply
  ASSERT_EQ(tp.dialogs.boxes.size(), 1u);
  EXPECT_EQ(tp.dialogs.boxes[0].text, xmltexts::kRenewalLimitText);
  EXPECT_EQ(Record(), "\r\n");
  // The hook's own lookup must not hand off a second time after the request has been given up.
  EXPECT_EQ(notices, 1);
  EXPECT_FALSE(app.state.DoingLookup);
  EXPECT_TRUE(app.state.SearchString.empty());

  qrz.always_html = false;
  Request("ZZ9ZZZ");
  EXPECT_EQ(Fields(Record())[0], "ZZ9ZZZ");
  // The count is unchanged since the failure, so the good request showed no box.
  EXPECT_EQ(tp.dialogs.boxes.size(), 1u);
}

// The key in these replies is valid, so nothing calls for a login. Only the limit on repeats can
// end the request, a separate one from the limit on renewals.
TEST_F(XmlLookupTest, KeyWithoutCallDataRepeatsTheLookupABoundedNumberOfTimes) {
  AddStation("ZZ9ZZZ", kFullStation);
  Request("ZZ9ZZZ");
  const int queries_before = qrz.queries;
  const int notices_before = notices;
  qrz.key_only_queries = true;
  Request("ZZ9ZZZ");

  // The first query is not a repeat, hence the 1 added to the limit.
  EXPECT_EQ(qrz.queries - queries_before, 1 + XmlSession::kMaxRepeatsPerRequest);
  ASSERT_EQ(tp.dialogs.boxes.size(), 1u);
  EXPECT_EQ(tp.dialogs.boxes[0].text, xmltexts::kRepeatLimitText);
  EXPECT_EQ(Record(), "\r\n");
  // Only a lower bound is checked, as repeated lookups may each hand off a record.
  EXPECT_GT(notices, notices_before);
  EXPECT_FALSE(app.state.DoingLookup);
  EXPECT_TRUE(app.state.SearchString.empty());

  qrz.key_only_queries = false;
  Request("ZZ9ZZZ");
  EXPECT_EQ(Fields(Record())[0], "ZZ9ZZZ");
  EXPECT_EQ(tp.dialogs.boxes.size(), 1u);
}

// The word "Message" in another element, and a Message element that is empty or blank, must not
// open a box. Only the last case has text in the element and expects one.
TEST_F(XmlLookupTest, OnlyAMessageElementWithTextIsAUserMessage) {
  struct Case {
    const char* qslmgr;
    const char* session_extra;  // put into the session part of every reply
    std::size_t boxes;
  };
  const Case kCases[] = {{"Message me for QSL", "", 0},
                         {"DIRECT", "<Message></Message>", 0},
                         {"DIRECT", "<Message/>", 0},
                         {"DIRECT", "<Message>  </Message>", 0},
                         {"DIRECT", "<Message>Renew soon</Message>", 1}};
  AddStation("ZZ9ZZZ", kFullStation);
  Request("ZZ9ZZZ");  // logged in: each case is one query
  for (const Case& c : kCases) {
    auto station = kFullStation;
    station["qslmgr"] = c.qslmgr;
    AddStation("ZZ9ZZZ", station);
    // Cleared each round, so the count below belongs to this case alone.
    tp.dialogs.boxes.clear();
    tp.inet.responder = [&](const std::string& url) {
      FetchResult r = qrz.Answer(url);
      // Inserted before the closing tag, which puts the extra element inside the session part
      // where a user message belongs.
      r.body.insert(r.body.find("</Session>"), c.session_extra);
      return r;
    };
    Request("ZZ9ZZZ");
    EXPECT_EQ(tp.dialogs.boxes.size(), c.boxes) << c.qslmgr << c.session_extra;
    // Field 17 holds the QSL manager. Checking it shows that the record is mapped in full whether
    // or not a box came first.
    EXPECT_EQ(Fields(Record())[16], c.qslmgr);
  }
}

TEST_F(XmlLookupTest, EndlessSessionTimeoutsAreBoundedToo) {
  AddStation("ZZ9ZZZ", kFullStation);
  Request("ZZ9ZZZ");
  const int logins_before = LoginCount();
  // Sets the flag again before each answer, because the fake clears it after one timeout. Logins
  // still succeed here, so each renewal gets a real key that the next query then loses, unlike the
  // HTML tests where no key arrives.
  tp.inet.responder = [this](const std::string& url) {
    qrz.next_query_times_out = true;
    return qrz.Answer(url);
  };
  Request("ZZ9ZZZ");
  EXPECT_EQ(LoginCount() - logins_before, XmlSession::kMaxRenewalsPerRequest);
  EXPECT_EQ(tp.dialogs.boxes.size(), 1u);
  EXPECT_EQ(Record(), "\r\n");
  EXPECT_FALSE(app.state.DoingLookup);
}

TEST_F(XmlLookupTest, FailedQueryTellsTheUserOnceAndTheProgramGoesOn) {
  AddStation("ZZ9ZZZ", kFullStation);
  Request("ZZ9ZZZ");
  // Status 0 with an error text stands for a transfer that got no reply at all. The fake is
  // bypassed, so its counters and current key stay as they were.
  tp.inet.responder = [](const std::string&) { return FetchResult{"", 0, "Timeout was reached"}; };
  Request("ZZ9ZZZ");

  ASSERT_EQ(tp.dialogs.boxes.size(), 1u);
  EXPECT_EQ(tp.dialogs.boxes[0].text, std::string(xmltexts::kTransferFailedPrompt) + "Timeout was reached");
  EXPECT_EQ(Record(), "\r\n");
  EXPECT_FALSE(app.state.DoingLookup);
  // A failed transfer must not be taken for an error from the service, as that one closes the
  // program.
  EXPECT_FALSE(session.XMLServiceError);

  tp.inet.responder = [this](const std::string& url) { return qrz.Answer(url); };
  Request("ZZ9ZZZ");
  EXPECT_EQ(Fields(Record())[0], "ZZ9ZZZ");
}

TEST_F(XmlLookupTest, KeyIsStoredProtectedWithTheTimeOfTheReply) {
  AddStation("ZZ9ZZZ", kFullStation);
  // The clock is set before the request, so the stored time can be compared exactly: 19:59:00
  // becomes "7:59:00 PM".
  tp.clock.set({2026, 12, 16, 19, 59, 0});
  Request("ZZ9ZZZ");
  const std::string stored = app.settings.ReadIniValue("SessionKey", "");
  // Three checks together: the text is Base64, the key cannot be read in it, and it opens to the
  // key that was issued.
  EXPECT_TRUE(Base64Decode(stored).has_value()) << stored;
  EXPECT_EQ(stored.find("key1f00d"), std::string::npos);
  EXPECT_EQ(RevealStoredSessionKey(tp.protector, stored), "key1f00d");
  EXPECT_EQ(app.settings.ReadIniValue("SessionKeyTime", ""), "12/16/2026 7:59:00 PM");

  // A later request moves the stored time forward, and the morning hour is written without a
  // leading zero.
  tp.clock.set({2026, 12, 17, 8, 0, 5});
  Request("ZZ9ZZZ");
  EXPECT_EQ(app.settings.ReadIniValue("SessionKeyTime", ""), "12/17/2026 8:00:05 AM");
}

// Every reply stores key and time, but a key that stays the same keeps the sealed form it has;
// a new key is sealed and replaces it.
TEST_F(XmlLookupTest, UnchangedKeyKeepsItsSealedFormWhileTheTimeMoves) {
  AddStation("ZZ9ZZZ", kFullStation);
  tp.clock.set({2026, 12, 16, 19, 59, 0});
  Request("ZZ9ZZZ");
  const std::string sealed = app.settings.ReadIniValue("SessionKey", "");
  // The count is needed besides the text, since a protector that gives the same blob for the same
  // input would hide a second sealing. The password sealed during setup went to the inner
  // protector and is not in this count.
  const int seals = protector.protects;

  tp.clock.set({2026, 12, 16, 20, 0, 1});
  Request("ZZ9ZZZ");
  EXPECT_EQ(protector.protects, seals);
  EXPECT_EQ(app.settings.ReadIniValue("SessionKey", ""), sealed);
  EXPECT_EQ(app.settings.ReadIniValue("SessionKeyTime", ""), "12/16/2026 8:00:01 PM");

  // The timeout forces a login, so the service issues a second key and the stored one has to
  // change.
  qrz.next_query_times_out = true;
  Request("ZZ9ZZZ");
  ASSERT_EQ(qrz.keys_issued.size(), 2u);
  EXPECT_EQ(RevealStoredSessionKey(tp.protector, app.settings.ReadIniValue("SessionKey", "")),
            qrz.keys_issued[1]);
  EXPECT_EQ(Fields(Record())[0], "ZZ9ZZZ");
}

TEST_F(XmlLookupTest, DebugLogOfAWholeRunHoldsNoPasswordOrKey) {
  // Switched on before the first request, so that the login with the password is covered too. The
  // three requests then add a timeout with its renewal and a call sign that is not found.
  app.log.Debug = true;
  AddStation("ZZ9ZZZ", kFullStation);
  Request("ZZ9ZZZ");
  qrz.next_query_times_out = true;
  Request("ZZ9ZZZ");
  Request("ZZ0NONE");

  const std::string log = Log();
  // These two entries prove that replies and records were logged. Without them the searches below
  // would also pass on an empty log.
  EXPECT_NE(log.find("LookupReturnedString "), std::string::npos);
  EXPECT_NE(log.find("SentL32String "), std::string::npos);
  EXPECT_EQ(log.find(qrz.password), std::string::npos);
  // Both the first key and the renewed one must exist, or the loop would check less than intended.
  ASSERT_EQ(qrz.keys_issued.size(), 2u);
  for (const auto& key : qrz.keys_issued) EXPECT_EQ(log.find(key), std::string::npos) << key;
}

TEST_F(XmlLookupTest, ExtendedWindowGetsTheReplyBeforeTheRecordIsBuilt) {
  AddStation("ZZ9ZZZ", kFullStation);
  // Logs in before the window is marked open, so the reply caught below is the one with the
  // station data.
  Request("ZZ9ZZZ");
  app.state.ExtendedWindowOpen = true;
  std::string given;
  std::string record_then;
  // A marker: if the callback still sees it, the lookup has neither cleared nor rebuilt the record
  // by then.
  app.state.LookupRecord = "previous";
  lookup.SetExtendedText = [&](const std::string& reply) {
    given = reply;
    record_then = app.state.LookupRecord;
  };
  Request("ZZ9ZZZ");
  EXPECT_NE(given.find("<fname>JOHN Q</fname>"), std::string::npos);
  // The reply kept in the state is the same text the window was given.
  EXPECT_EQ(app.state.LastXmlReply, given);
  EXPECT_EQ(record_then, "previous");
}

TEST_F(XmlLookupTest, AlwaysShowExtendedShowsTheWindowAndChecksTheMenu) {
  AddStation("ZZ9ZZZ", kFullStation);
  int shown = 0;
  app.subsystems.ShowExtendedWindow = [&] { ++shown; };
  app.state.AlwaysShowExtended = true;
  Request("ZZ9ZZZ");
  // The exact number is left open, since the first request runs the lookup more than once.
  EXPECT_GE(shown, 1);
  EXPECT_TRUE(view.isChecked(MainControl::mnuShowExtendedAlways));

  // The menu mark follows the setting at the next lookup, so it must be removed again and not only
  // set.
  app.state.AlwaysShowExtended = false;
  shown = 0;
  Request("ZZ9ZZZ");
  EXPECT_EQ(shown, 0);
  EXPECT_FALSE(view.isChecked(MainControl::mnuShowExtendedAlways));
}

// Calls the lookup directly, without initialize, so any fetch would come from the lookup itself.
// An empty call is simply ignored, while an unset user also starts Timer2, the timer that closes
// the program in the wrong password test.
TEST_F(XmlLookupTest, EmptyCallOrUnsetUserDoesNoLookup) {
  std::string empty;
  lookup.XMLweblookup(empty);
  EXPECT_TRUE(tp.inet.fetched.empty());
  EXPECT_FALSE(app.main.Timer2.enabled());

  app.state.UserName = "Not Set";
  std::string call = "ZZ9ZZZ";
  lookup.XMLweblookup(call);
  EXPECT_TRUE(tp.inet.fetched.empty());
  EXPECT_TRUE(app.main.Timer2.enabled());
}

TEST_F(XmlLookupTest, NotWellFormedReplyIsLoggedAndTheTextTestsStillDecide) {
  app.log.Debug = true;
  AddStation("ZZ9ZZZ", kFullStation);
  // Obtains a key with a good reply first, so the broken text below arrives as the answer to a
  // query.
  Request("ZZ9ZZZ");
  // Broken XML holding the words of a not-found reply: no element can be read, so the
  // record is neither not-found nor mapped; the Callsign word makes an empty mapping.
  tp.inet.responder = [](const std::string&) {
    return FetchResult{"<QRZDatabase><Session><Key>abc123def</Key><Callsign><call>ZZ9ZZZ</Session>", 200, ""};
  };
  Request("ZZ9ZZZ");
  EXPECT_NE(Log().find("XMLParseError "), std::string::npos);
  // 21 bars make 22 empty fields, the call included. This differs from the bare line break written
  // when a request is given up.
  EXPECT_EQ(Record(), "|||||||||||||||||||||\r\n");
}

}  // namespace
}  // namespace callvane::test
