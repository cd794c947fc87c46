/*
 * Plays the XML data service by turning a request URL into the reply text a client would fetch.
 * Answer splits the query into values and takes a URL with a username as a login, which mints a
 * new current key, while anything else is a query that must carry that key. Only the newest key is
 * accepted, so a login ends the session before it. Replies are built from the inside out:
 * SessionPart writes the session element and Reply wraps it in the document element.
 */
#include "FakeQrzService.h"

namespace callvane::test {

// A percent sign with fewer than two characters after it is copied as it stands; "a%20b" gives "a
// b".
std::string PercentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Pairs are cut at ';' before decoding, so an encoded "%3B" inside a password does not end its
// value. A URL without '?' gives an empty map, and a pair without '=' is dropped.
std::map<std::string, std::string> FakeQrzService::QueryValues(const std::string& url) {
  std::map<std::string, std::string> values;
  const auto q = url.find('?');
  if (q == std::string::npos) return values;
  std::size_t start = q + 1;
  while (start <= url.size()) {
    std::size_t end = url.find(';', start);
    if (end == std::string::npos) end = url.size();
    const std::string pair = url.substr(start, end - start);
    const auto eq = pair.find('=');
    if (eq != std::string::npos) values[pair.substr(0, eq)] = PercentDecode(pair.substr(eq + 1));
    start = end + 1;
  }
  return values;
}

std::string FakeQrzService::Reply(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
         "<QRZDatabase version=\"1.34\" xmlns=\"http://xmldata.qrz.com\">\n" +
         inner + "</QRZDatabase>\n";
}

// Numbers follow the keys issued so far, so the first is "key1f00d" and the second "key2f00d",
// which tests can name in advance.
std::string FakeQrzService::NewKey() {
  current_key_ = "key" + std::to_string(keys_issued.size() + 1) + "f00d";
  keys_issued.push_back(current_key_);
  return current_key_;
}

std::string FakeQrzService::SessionPart(const std::string& extra, bool with_key) {
  std::string s = "<Session>\n";
  if (with_key) s += "<Key>" + current_key_ + "</Key>\n";
  s += extra;
  if (!message.empty()) s += "<Message>" + message + "</Message>\n";
  s += "<GMTime>Wed Dec 16 09:30:00 2026</GMTime>\n</Session>\n";
  return s;
}

FetchResult FakeQrzService::Answer(const std::string& url) {
  // Returns before any counting, so logins and queries stay unchanged while this flag is set.
  if (always_html) return {"<html><body>Welcome</body></html>", 200, ""};
  auto v = QueryValues(url);
  if (v.count("username")) {
    // Refused logins count too.
    ++logins;
    last_login_user = v["username"];
    last_login_password = v["password"];
    if (v["username"] != user || v["password"] != password)
      return {Reply(SessionPart("<Error>Username/password incorrect </Error>\n", false)), 200, ""};
    NewKey();
    return {Reply(SessionPart("<Count>1</Count>\n", true)), 200, ""};
  }
  ++queries;
  const std::string call = v["callsign"];
  // The empty check matters when no key is in force: a query without "s" would otherwise match the
  // empty current key.
  if (v["s"] != current_key_ || current_key_.empty())
    return {Reply(SessionPart("<Error>Invalid session key</Error>\n", false)), 200, ""};
  if (next_query_times_out) {
    next_query_times_out = false;
    // Dropping the key makes later queries fail as invalid until a new login.
    current_key_.clear();
    return {Reply(SessionPart("<Error>Session Timeout</Error>\n", false)), 200, ""};
  }
  if (key_only_queries) return {Reply(SessionPart("", true)), 200, ""};
  auto it = stations.find(call);
  if (it == stations.end())
    return {Reply(SessionPart("<Error>Not found: " + call + "</Error>\n", true)), 200, ""};
  std::string part = "<Callsign>\n";
  for (const auto& [name, value] : it->second.fields) part += "<" + name + ">" + value + "</" + name + ">\n";
  part += "</Callsign>\n";
  return {Reply(part + SessionPart("", true)), 200, ""};
}

}  // namespace callvane::test
