/*
 * Drives CurlInternetTransfer against an HTTP server on loopback, through its blocking fetchText
 * and its background execute. SetUp registers the routes and then starts the server. A background
 * request reports its progress through onStateChanged on the thread that runs the loop, so a test
 * has to pump the loop, with run or doEvents, before it reads the response. Since run goes on
 * until quit, the handlers quit on success and on error alike; otherwise a failed request would
 * hang the test.
 */
#include "platform/posix/CurlInternetTransfer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/headless/HeadlessEventLoop.h"
#include "support/LoopbackServer.h"

namespace callvane {
namespace {

using namespace std::chrono_literals;

// A port on loopback where nothing listens: bound, then closed.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  // The port stays 0, so bind picks a free one and getsockname reads back which.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

class CurlTransferTest : public testing::Test {
 protected:
  void SetUp() override {
    auto& s = stub.server();
    s.Get("/xml", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<QRZDatabase/>", "text/xml");
    });
    // Sleeps 1500 ms, longer than the 1000 ms the fixture's limits allow.
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(1500ms);
      res.set_content("late", "text/plain");
    });
    // 64 KiB, twice the size limit of 32 KiB.
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(64 * 1024, 'b'), "application/octet-stream");
    });
    s.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/xml"); });
    // Echoes the request's content type in a header, so a test can see what the client sent when
    // it named none.
    s.Post("/form", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Seen", req.get_header_value("Content-Type"));
      res.set_content("got " + req.body, "text/plain");
    });
    // Shows the Range header as it arrived. The test asks for bytes=0-, which is the whole body,
    // so 2500 bytes still come.
    s.Get("/ranged", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("Content-Length-Asked", req.get_header_value("Range"));
      res.set_content(std::string(2500, 'r'), "application/octet-stream");
    });
    // Who asked: the client's port (one per connection), the method and an extra header.
    const auto peer = [](const httplib::Request& req, httplib::Response& res) {
      // Gives for example "51234 POST [yes] [a=1]"; the brackets make an empty header or body
      // visible.
      res.set_content(std::to_string(req.remote_port) + " " + req.method + " [" +
                          req.get_header_value("X-Extra") + "] [" + req.body + "]",
                      "text/plain");
    };
    s.Get("/peer", peer);
    s.Post("/peer", peer);
    stub.start();
  }

  test::LoopbackServer stub;
  HeadlessEventLoop loop;
  TransferLimits limits{1000ms, 1000ms, 32 * 1024};
  // Declared last and so destroyed first, while the loop and the server it uses still exist.
  CurlInternetTransfer inet{loop, limits};
};

TEST_F(CurlTransferTest, BlockingFetchOutcomes) {
  struct Case {
    std::string url;
    bool ok;
    long status;
    std::string body;
    std::string error;
  };
  // ok means that a response arrived whole, so a 404 is ok and shows in the status alone. The
  // oversized body fails but keeps status 200, while the requests that got no answer have 0. An
  // empty error text means the message is not compared.
  const Case cases[] = {
      {stub.base() + "/xml", true, 200, "<QRZDatabase/>", ""},
      {stub.base() + "/moved", true, 200, "<QRZDatabase/>", ""},
      {stub.base() + "/missing", true, 404, "", ""},
      {stub.base() + "/slow", false, 0, "", "Timeout"},
      {stub.base() + "/big", false, 200, "", "Response too large"},
      {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", false, 0, "", ""},
      {"file:///etc/passwd", false, 0, "", ""},
  };
  for (const Case& c : cases) {
    FetchResult r = inet.fetchText(c.url);
    EXPECT_EQ(r.ok(), c.ok) << c.url << ": " << r.error;
    EXPECT_EQ(r.status, c.status) << c.url;
    if (c.ok) {
      EXPECT_EQ(r.body, c.body) << c.url;
    }
    if (!c.error.empty()) {
      EXPECT_EQ(r.error, c.error) << c.url;
    }
  }
}

// Requests of one kind reuse the connection, and nothing of one request (method, body, extra
// headers) is carried into the next.
TEST_F(CurlTransferTest, RequestsReuseTheConnectionAndCarryNothingOver) {
  // Both split at the first blank: "51234 GET [] []" gives "51234" and "GET [] []".
  const auto port = [](const std::string& body) { return body.substr(0, body.find(' ')); };
  const auto rest = [](const std::string& body) { return body.substr(body.find(' ') + 1); };
  const FetchResult first = inet.fetchText(stub.base() + "/peer");
  const FetchResult second = inet.fetchText(stub.base() + "/peer");
  ASSERT_TRUE(first.ok() && second.ok()) << first.error << second.error;
  // The same client port on both requests means the same connection.
  EXPECT_EQ(port(first.body), port(second.body));
  EXPECT_EQ(rest(second.body), "GET [] []");

  const auto run = [&](const std::string& operation, const std::string& body, const std::string& headers) {
    inet.execute(stub.base() + "/peer", operation, body, headers);
    // Polls for at least 400 times 5 ms, about two seconds, then gives up. doEvents lets the loop
    // deliver what the transfer has posted meanwhile.
    for (int i = 0; i < 400 && inet.stillExecuting(); ++i) {
      loop.doEvents();
      std::this_thread::sleep_for(5ms);
    }
    return inet.getChunk(1024);
  };
  // The POST goes first, so that its method, header and body could leak into the GET after it. The
  // ports are compared between these two only, not with those of fetchText.
  const std::string posted = run("POST", "a=1", "X-Extra: yes\r\n");
  const std::string fetched = run("GET", "", "");
  EXPECT_EQ(rest(posted), "POST [yes] [a=1]");
  EXPECT_EQ(port(fetched), port(posted));
  EXPECT_EQ(rest(fetched), "GET [] []");
  EXPECT_EQ(rest(inet.fetchText(stub.base() + "/peer").body), "GET [] []");
}

TEST_F(CurlTransferTest, BackgroundPostRaisesEventsOnTheLoopThread) {
  std::vector<InternetTransfer::State> states;
  // This test's own thread calls run below, so it is the loop's thread.
  const auto ui_thread = std::this_thread::get_id();
  bool on_ui_thread = true;
  inet.onStateChanged = [&](InternetTransfer::State s) {
    on_ui_thread = on_ui_thread && std::this_thread::get_id() == ui_thread;
    states.push_back(s);
    if (s == InternetTransfer::icResponseCompleted || s == InternetTransfer::icError) loop.quit();
  };
  inet.execute(stub.base() + "/form", "POST", "username=a%20b&password=x", "");
  // execute only starts the request and returns; the end is seen once the loop runs.
  EXPECT_TRUE(inet.stillExecuting());
  loop.run();
  EXPECT_TRUE(on_ui_thread);
  // Must stop the test on failure, because back() on an empty vector is undefined.
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), InternetTransfer::icResponseCompleted);
  EXPECT_FALSE(inet.stillExecuting());
  EXPECT_EQ(inet.responseCode(), 200);
  // The lower-case name shows that the lookup ignores case. No content type was passed to execute,
  // so the form type is the client's default.
  EXPECT_EQ(inet.getHeader("x-seen"), "application/x-www-form-urlencoded");
  EXPECT_NE(inet.getHeader().find("X-Seen: application/x-www-form-urlencoded"), std::string::npos);
  EXPECT_EQ(inet.getHeader("Absent"), "");
  EXPECT_EQ(inet.getChunk(1024), "got username=a%20b&password=x");
  // Reading takes the data out, so a second read finds nothing.
  EXPECT_EQ(inet.getChunk(1024), "");
}

TEST_F(CurlTransferTest, ChunkedReadWithExtraHeader) {
  inet.onStateChanged = [&](InternetTransfer::State s) {
    if (s == InternetTransfer::icResponseCompleted || s == InternetTransfer::icError) loop.quit();
  };
  inet.setUrl(stub.base() + "/ranged");
  // The empty address makes execute use the one given to setUrl.
  inet.execute("", "GET", "", "Range: bytes=0-\r\n");
  loop.run();
  EXPECT_EQ(inet.getHeader("Content-Length-Asked"), "bytes=0-");
  std::string all;
  // An empty chunk marks the end. At 1024 bytes a read, 2500 bytes need at least three.
  for (std::string chunk = inet.getChunk(1024); !chunk.empty(); chunk = inet.getChunk(1024)) {
    EXPECT_LE(chunk.size(), 1024u);
    all += chunk;
  }
  EXPECT_EQ(all, std::string(2500, 'r'));
}

TEST_F(CurlTransferTest, FailedBackgroundRequestRaisesTheErrorState) {
  std::vector<InternetTransfer::State> states;
  inet.onStateChanged = [&](InternetTransfer::State s) {
    states.push_back(s);
    if (s == InternetTransfer::icError || s == InternetTransfer::icResponseCompleted) loop.quit();
  };
  inet.execute("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", "GET", "", "");
  loop.run();
  // Other states may come first; only the last one has to be the error.
  EXPECT_EQ(states.back(), InternetTransfer::icError);
  EXPECT_FALSE(inet.responseInfo().empty());
}

TEST_F(CurlTransferTest, DestroyingARunningTransferRaisesNothingLater) {
  int events = 0;
  {
    // The inner block destroys the transfer while the server is still asleep in /slow.
    CurlInternetTransfer doomed(loop, limits);
    doomed.onStateChanged = [&](InternetTransfer::State) { ++events; };
    doomed.execute(stub.base() + "/slow", "GET", "", "");
  }
  // Posted after the destruction, so an event the transfer had already queued would run before
  // this quit and be counted.
  loop.post([&] { loop.quit(); });
  loop.run();
  EXPECT_EQ(events, 0);
}

}  // namespace
}  // namespace callvane
