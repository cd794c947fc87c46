/*
 * Decodes text and pattern to code points, then walks both with one index each. MatchOne tests a
 * single character against one pattern item and reports where the next item starts; WildcardMatch
 * handles "*" itself and, on a mismatch, goes back to the latest "*".
 */
#include "update/WildcardPattern.h"

#include <string>

namespace callvane {
namespace {

// UTF-8 to code points; a malformed byte stands for itself.
std::u32string Decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len <= 1 || i + static_cast<std::size_t>(len) > s.size()) {
      out += static_cast<char32_t>(b);
      ++i;
      continue;
    }
    // Keeps the lead byte's payload bits: 0xC3 0xA9 has length 2, so 0xC3 & 0x1F is 3, and (3 <<
    // 6) | 0x29 gives 0xE9.
    char32_t cp = b & (0x7F >> len);
    bool good = true;
    for (int k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      good = good && (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!good) {
      out += static_cast<char32_t>(b);
      ++i;
      continue;
    }
    out += cp;
    i += static_cast<std::size_t>(len);
  }
  return out;
}

// Whether `c` matches the one-character item at pattern[p]; `next` is set behind the item.
bool MatchOne(char32_t c, const std::u32string& pattern, std::size_t p, std::size_t& next) {
  const char32_t item = pattern[p];
  if (item == U'?') {
    next = p + 1;
    return true;
  }
  if (item == U'#') {
    next = p + 1;
    return c >= U'0' && c <= U'9';
  }
  if (item == U'[') {
    // The first "]" closes the list, so "[]" matches nothing and "[!]" any one character.
    const std::size_t close = pattern.find(U']', p + 1);
    if (close != std::u32string::npos) {
      next = close + 1;
      std::size_t q = p + 1;
      const bool negate = q < close && pattern[q] == U'!';
      if (negate) ++q;
      bool found = false;
      for (; q < close; ++q) {
        // A range needs an end before the "]": "[a-]" lists "a" and "-".
        if (q + 2 < close && pattern[q + 1] == U'-') {
          found = found || (c >= pattern[q] && c <= pattern[q + 2]);
          q += 2;
        } else {
          found = found || c == pattern[q];
        }
      }
      return found != negate;
    }
  }
  next = p + 1;
  return c == item;
}

}  // namespace

bool WildcardMatch(std::string_view textUtf8, std::string_view patternUtf8) {
  const std::u32string text = Decode(textUtf8);
  const std::u32string pattern = Decode(patternUtf8);
  // Greedy with one backtrack point: the last "*" and where its run would end next.
  std::size_t t = 0, p = 0;
  std::size_t starP = std::u32string::npos, starT = 0;
  while (t < text.size()) {
    std::size_t next = 0;
    if (p < pattern.size() && pattern[p] == U'*') {
      starP = ++p;
      starT = t;
    } else if (p < pattern.size() && MatchOne(text[t], pattern, p, next)) {
      p = next;
      ++t;
    } else if (starP != std::u32string::npos) {
      // Lets the last "*" take one more character and retries behind it: "*ab" on "aab" fails at
      // the second "a", then matches from there. Earlier stars need no retry, since the last one
      // can take any run.
      p = starP;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

}  // namespace callvane
