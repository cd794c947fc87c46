/*
 * Answers XML lookups over HTTP from a fixed table of stations and lets a test switch the replies
 * into awkward forms. Requests enter through the handlers set up by Register; HandleXml splits the
 * query string and passes it to Login, Query or Biography, which build their text around a session
 * part. A login puts a key into the live set, and later requests normally have to carry it until
 * /stub/expire moves it to the timed-out set. Handlers can run on several server threads, so keys,
 * counters, message and shape are used under mutex_, while held queries wait on a mutex of their
 * own.
 */
#include "XmlService.h"

#include <chrono>
#include <ctime>
#include <map>
#include <random>
#include <string_view>
#include <vector>

namespace qrzstub {
namespace {

// Holds pointers to string literals, so nothing here is owned or freed. A field with empty text is
// still written, as <iota></iota>, which differs from a field left out.
struct Station {
  const char* call;
  // Element name and text, in the order the service writes them; a missing element is absent.
  std::vector<std::pair<const char*, const char*>> fields;
  const char* bio;  // biography HTML, or nullptr
};

// The table is built once, on first use, and never changes, so the pointers FindStation returns
// stay valid without a lock.
const std::vector<Station>& Stations() {
  static const std::vector<Station> kStations = {
      {"ZZ9ZZZ",
       {{"fname", "JOHN Q"},
        {"name", "DOE"},
        {"addr1", "1 MAIN ST"},
        {"addr2", "ANYTOWN"},
        {"state", "CT"},
        {"zip", "06000"},
        {"country", "USA"},
        {"class", "E"},
        {"p_call", "ZZ0OLD"},
        {"county", "HARTFORD"},
        {"grid", "FN31"},
        {"lat", "41.700"},
        {"lon", "-72.700"},
        {"email", "jq@example.invalid"},
        {"url", "http://example.invalid/zz9zzz"},
        {"qslmgr", "DIRECT"},
        {"iota", "NA-001"},
        {"mqsl", "1"},
        {"lotw", "0"},
        {"eqsl", "1"}},
       "<p>John has been licensed since 1990 and likes <b>CW</b>.</p>"},
      // No second address line and no eQSL flag: later fields must keep their places.
      {"ZZ8AB",
       {{"fname", "ANN"},
        {"name", "EXAMPLE"},
        {"addr1", "2 SIDE RD"},
        {"state", "ME"},
        {"zip", "04000"},
        {"country", "USA"},
        {"class", "G"},
        {"grid", "FN43"},
        {"lat", "44.300"},
        {"lon", "-69.800"},
        {"mqsl", "0"},
        {"lotw", "1"}},
       nullptr},
      {"ZZ2XY",
       {{"fname", "MARIA"},
        {"name", "MUSTER"},
        {"addr1", "HAUPTSTRASSE 1"},
        {"addr2", "BEISPIELSTADT"},
        {"country", "Germany"},
        {"grid", "JO31"},
        {"lat", "51.200"},
        {"lon", "6.800"},
        {"iota", ""},
        {"mqsl", "1"},
        {"lotw", "1"},
        {"eqsl", "0"}},
       "<p>Maria operates from a small island.</p>"},
      // Values that would break a one-line record of 22 fields.
      {"ZZ7CR",
       {{"fname", "BEN"},
        {"name", "BREAK"},
        {"addr1", "1 MAIN ST\r\nAPT 2"},
        {"addr2", "ANYTOWN"},
        {"country", "USA"},
        {"qslmgr", "VIA BURO | DIRECT"},
        {"mqsl", "1"}},
       nullptr},
  };
  return kStations;
}

// Only ASCII letters are folded, and only on the caller's side: "zz8ab" finds ZZ8AB, while a table
// entry with small letters would never match. Returns nullptr when there is no such station.
const Station* FindStation(const std::string& call) {
  std::string upper = call;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const Station& s : Stations())
    if (upper == s.call) return &s;
  return nullptr;
}

// For element text only: quotes pass unchanged, so the result does not suit attribute values. "1
// MAIN ST\r\nAPT 2" becomes "1 MAIN ST&#13;\nAPT 2".
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':  // kept as it is by the parser, where a raw CR would be folded away
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Elements nested that deep, empty: "<a><a>...</a></a>".
std::string Nested(std::size_t depth) {
  std::string out;
  // One level takes 7 characters, 3 to open and 4 to close, so kDeep levels come to 420,000.
  out.reserve(depth * 7);
  for (std::size_t i = 0; i < depth; ++i) out += "<a>";
  for (std::size_t i = 0; i < depth; ++i) out += "</a>";
  return out;
}

constexpr std::size_t kDeep = 60000;

// The inner text goes in as markup, so callers must have escaped any values in it already.
std::string Document(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<QRZDatabase version=\"1.34\" "
         "xmlns=\"http://xmldata.qrz.com\">\n" +
         inner + "</QRZDatabase>\n";
}

std::string GmTime() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[64];
  // %e pads the day with a space, so the text keeps its width through the month and fits the
  // buffer easily.
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &tm);
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns "%3D" into 3 * 16 + 13 = 61, which is '=', and '+' into a space. A '%' without two hex
// digits after it, as in "5%" or "%zz", is kept as plain text.
std::string PercentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() + 0 && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> ParseQuery(const std::string& target) {
  std::map<std::string, std::string> values;
  const auto q = target.find('?');
  if (q == std::string::npos) return values;
  std::size_t start = q + 1;
  // The bound includes the size itself: after a trailing ';' start equals the size, substr gives
  // an empty pair and the next step ends the loop.
  while (start <= target.size()) {
    std::size_t end = target.find_first_of(";&", start);
    if (end == std::string::npos) end = target.size();
    const std::string pair = target.substr(start, end - start);
    const auto eq = pair.find('=');
    // Names and values are decoded only after the split, so an encoded "%3B" in a value does not
    // cut it short. A pair without '=' is dropped, and a repeated name keeps its last value.
    if (eq != std::string::npos)
      values[PercentDecode(pair.substr(0, eq))] = PercentDecode(pair.substr(eq + 1));
    start = end + 1;
  }
  return values;
}

XmlService::XmlService(StubOptions options) : options_(std::move(options)) {}

// The handlers keep a pointer to this object, so it has to outlive the time the server spends
// serving requests.
void XmlService::Register(httplib::Server& server) {
  auto xml = [this](const httplib::Request& req, httplib::Response& res) { HandleXml(req, res); };
  server.Get("/xml/current/", xml);
  server.Get("/xml/current", xml);
  server.Get("/stub/expire", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    // Keys are copied before the live set is cleared, so an old key is answered with "Session
    // Timeout" rather than "Invalid session key". Keys from later logins are live again.
    timed_out_keys_.insert(live_keys_.begin(), live_keys_.end());
    live_keys_.clear();
    res.set_content("expired\n", "text/plain");
  });
  server.Get("/stub/release", [this](const httplib::Request&, httplib::Response& res) {
    {
      // The count changes under the waiters' mutex; otherwise a query could check it, miss the
      // change and then sleep through the notification.
      std::lock_guard stall(stall_mutex_);
      ++releases_;
    }
    stall_cv_.notify_all();
    res.set_content("released\n", "text/plain");
  });
  // How many queries have been held so far.
  server.Get("/stub/stalled", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard stall(stall_mutex_);
    res.set_content(std::to_string(stalled_) + "\n", "text/plain");
  });
  server.Get("/stub/message", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    // A request without "text" yields an empty string, which removes the Message element from
    // later replies.
    options_.message = ParseQuery(req.target)["text"];
    res.set_content("message set\n", "text/plain");
  });
  // Every key given so far, one a line: tests check that none leaks.
  server.Get("/stub/keys", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& k : issued_keys_) text += k + "\n";
    res.set_content(text, "text/plain");
  });
  server.Get("/stub/shape", [this](const httplib::Request& req, httplib::Response& res) {
    static const std::map<std::string, Shape> kShapes = {{"", Shape::Normal},
                                                         {"normal", Shape::Normal},
                                                         {"deep", Shape::Deep},
                                                         {"key-only", Shape::KeyOnly},
                                                         {"escaped-key", Shape::EscapedKey},
                                                         {"message-word", Shape::MessageWord},
                                                         {"no-key", Shape::NoKey}};
    // A missing name reads as empty and so selects Normal. An unknown one gets status 400 and
    // leaves the current shape in place.
    const auto it = kShapes.find(ParseQuery(req.target)["name"]);
    if (it == kShapes.end()) {
      res.status = 400;
      res.set_content("unknown shape\n", "text/plain");
      return;
    }
    std::lock_guard lock(mutex_);
    shape_ = it->second;
    res.set_content("shape set\n", "text/plain");
  });
  server.Get("/stub/stats", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    res.set_content("logins=" + std::to_string(counts_.logins) +
                        " failed_logins=" + std::to_string(counts_.failed_logins) + " queries=" +
                        std::to_string(counts_.queries) + " bios=" + std::to_string(counts_.bios) + "\n",
                    "text/plain");
  });
}

void XmlService::HandleXml(const httplib::Request& req, httplib::Response& res) {
  const auto query = ParseQuery(req.target);
  if (const auto c = query.find("callsign"); c != query.end() && c->second == kStalledCall) {
    // Holds the reply until /stub/release (or 30 s), as a stalled service would.
    std::unique_lock stall(stall_mutex_);
    ++stalled_;
    // Comparing with the count seen on arrival lets one release free all queries held at that
    // moment, while a later query waits for the next one. With seen at 0, a release makes it 1 and
    // the wait ends; a spurious wakeup finds 0 and goes on waiting.
    const unsigned seen = releases_;
    stall_cv_.wait_for(stall, std::chrono::seconds(30), [&] { return releases_ != seen; });
  }
  // Held until the reply is built. Login, Query, Biography and their helpers rely on it and must
  // not lock mutex_ themselves, as it is not recursive.
  std::lock_guard lock(mutex_);
  // The order decides mixed requests: a username makes it a login even if "html" is present, and
  // "html" comes before a plain query.
  if (query.count("username")) {
    res.set_content(Login(query), "text/xml");
  } else if (query.count("html")) {
    bool html = false;
    const std::string body = Biography(query, html);
    res.set_content(body, html ? "text/html" : "text/xml");
  } else {
    res.set_content(Query(query), "text/xml");
  }
}

std::string XmlService::NewKey() {
  static std::mt19937_64 random{std::random_device{}()};
  char text[40];
  // Gives 16 random hex digits and 8 of the serial number, 24 in all. The serial keeps keys apart
  // even if a random number repeats.
  std::snprintf(text, sizeof text, "%016llx%08x", static_cast<unsigned long long>(random()), ++key_serial_);
  std::string key = text;
  if (shape_ == Shape::EscapedKey) key.insert(8, "&<");
  live_keys_.insert(key);
  issued_keys_.push_back(key);
  return key;
}

// An empty key leaves out Key, Count and SubExp, and an empty error leaves out Error, so both
// empty gives a session with little more than the time.
std::string XmlService::SessionPart(const std::string& key, const std::string& error) {
  std::string s = "<Session>\n";
  if (!key.empty())
    s += "<Key>" + Escape(key) + "</Key>\n<Count>" + std::to_string(counts_.queries) + "</Count>\n";
  if (!error.empty()) s += "<Error>" + Escape(error) + "</Error>\n";
  if (!options_.message.empty()) s += "<Message>" + Escape(options_.message) + "</Message>\n";
  if (shape_ == Shape::MessageWord) s += "<Message></Message>\n";
  if (!key.empty()) s += "<SubExp>Thu Dec 31 00:00:00 2099</SubExp>\n";
  s += "<GMTime>" + GmTime() + "</GMTime>\n</Session>\n";
  return s;
}

std::string XmlService::Login(const std::map<std::string, std::string>& query) {
  const auto value = [&](const char* k) {
    auto it = query.find(k);
    return it == query.end() ? std::string() : it->second;
  };
  if (value("username") != options_.user || value("password") != options_.password) {
    ++counts_.failed_logins;
    return Document(SessionPart("", "Username/password incorrect "));
  }
  ++counts_.logins;
  // Counted as a login although no key is made, so neither key list grows.
  if (shape_ == Shape::NoKey) return Document(SessionPart("", ""));
  const std::string key = NewKey();
  if (shape_ == Shape::Deep)
    return Document("<Session>\n<Key>" + Escape(key) + Nested(kDeep) + "</Key>\n</Session>\n");
  return Document(SessionPart(key, ""));
}

std::string XmlService::Query(const std::map<std::string, std::string>& query) {
  // Counted before any check, so refused queries count too, and the Count in the reply includes
  // this one.
  ++counts_.queries;
  const auto c = query.find("callsign");
  const std::string call = c == query.end() ? std::string() : c->second;
  if (shape_ == Shape::Deep) {
    // No key is checked here; the reply borrows the first live key in sorted order, or has none if
    // nobody is logged in.
    const std::string any_key = live_keys_.empty() ? std::string() : *live_keys_.begin();
    return Document("<Callsign>\n<call>" + Escape(call) + Nested(kDeep) + "</call>\n</Callsign>\n" +
                    SessionPart(any_key, ""));
  }
  const auto s = query.find("s");
  const std::string key = s == query.end() ? std::string() : s->second;
  // A missing "s" reads as an empty key, which is in neither set and ends as "Invalid session
  // key".
  if (timed_out_keys_.count(key)) return Document(SessionPart("", "Session Timeout"));
  if (!live_keys_.count(key)) return Document(SessionPart("", "Invalid session key"));
  if (shape_ == Shape::KeyOnly) return Document(SessionPart(key, ""));
  const Station* station = FindStation(call);
  if (!station) return Document(SessionPart(key, "Not found: " + call));
  std::string part = "<Callsign>\n<call>" + std::string(station->call) + "</call>\n";
  for (const auto& [name, text] : station->fields) {
    const bool word = shape_ == Shape::MessageWord && std::string_view(name) == "qslmgr";
    part += "<" + std::string(name) + ">" + Escape(word ? "Message me for QSL" : text) + "</" + name + ">\n";
  }
  if (station->bio)
    part += "<bio>" + std::to_string(std::char_traits<char>::length(station->bio)) + "</bio>\n";
  part += "</Callsign>\n";
  return Document(part + SessionPart(key, ""));
}

std::string XmlService::Biography(const std::map<std::string, std::string>& query, bool& html) {
  ++counts_.bios;
  const auto s = query.find("s");
  const std::string key = s == query.end() ? std::string() : s->second;
  if (timed_out_keys_.count(key)) return Document(SessionPart("", "Session Timeout"));
  if (!live_keys_.count(key)) return Document(SessionPart("", "Invalid session key"));
  // at() cannot throw here, because HandleXml calls this only when "html" is present.
  const Station* station = FindStation(query.at("html"));
  if (!station || !station->bio) return Document(SessionPart(key, "Not found: " + query.at("html")));
  // Set only on success, so the error replies above go out as XML. The biography is already HTML
  // and is inserted unescaped.
  html = true;
  return "<html><head><title>" + std::string(station->call) + "</title></head><body>" + station->bio +
         "</body></html>\n";
}

}  // namespace qrzstub
