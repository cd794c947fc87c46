#include "xmllookup/ElementMask.h"

namespace callvane {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool EndsName(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>' || c == '<';
}

std::string_view NameAt(std::string_view text, std::size_t start) {
  std::size_t end = start;
  while (end < text.size() && !EndsName(text[end])) ++end;
  return text.substr(start, end - start);
}

std::string_view LocalPart(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == npos ? name : name.substr(colon + 1);
}

// The '>' that ends a tag whose name ends at from; quoted attribute values may hold '>'.
std::size_t EndOfTag(std::string_view text, std::size_t from) {
  char quote = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return npos;
}

// Just past the markup that opens with "<!" or "<?" at pos: a comment, a CDATA section, a
// declaration or a processing instruction.
std::size_t SkipMarkup(std::string_view text, std::size_t pos) {
  auto past = [&](std::string_view close) {
    const std::size_t at = text.find(close, pos);
    return at == npos ? text.size() : at + close.size();
  };
  const std::string_view rest = text.substr(pos);
  if (rest.substr(0, 4) == "<!--") return past("-->");
  if (rest.substr(0, 9) == "<![CDATA[") return past("]]>");
  if (rest.substr(0, 2) == "<?") return past("?>");
  return past(">");
}

}  // namespace

std::string MaskElementContents(std::string_view text, std::string_view local_name, std::string_view mask) {
  std::string out;
  // The next close tag of that local name. The positions asked for only grow, so each stretch
  // of text is searched once and the whole scan stays linear.
  std::size_t close = 0;
  bool close_known = false;
  auto next_close = [&](std::size_t from) {
    if (close_known && (close == npos || close >= from)) return close;
    std::size_t p = from;
    while ((p = text.find('<', p)) != npos) {
      const char next = p + 1 < text.size() ? text[p + 1] : '\0';
      if (next == '!' || next == '?') {
        p = SkipMarkup(text, p);  // a close tag in CDATA is text
        continue;
      }
      if (next == '/' && LocalPart(NameAt(text, p + 2)) == local_name) break;
      ++p;
    }
    close = p;
    close_known = true;
    return close;
  };

  std::size_t copied = 0;  // text before this is in out
  std::size_t pos = 0;
  while ((pos = text.find('<', pos)) != npos) {
    if (pos + 1 < text.size() && (text[pos + 1] == '!' || text[pos + 1] == '?')) {
      pos = SkipMarkup(text, pos);
      continue;
    }
    const std::string_view name = NameAt(text, pos + 1);
    pos += 1 + name.size();
    if (name.empty() || name.front() == '/' || LocalPart(name) != local_name) continue;
    const std::size_t gt = EndOfTag(text, pos);
    if (gt == npos) break;
    pos = gt + 1;
    if (text[gt - 1] == '/') continue;  // an empty element
    std::size_t end = next_close(pos);
    if (end == npos) {
      end = text.find('<', pos);
      if (end == npos) end = text.size();
    }
    if (end == pos) continue;  // nothing to hide
    out.append(text.substr(copied, pos - copied));
    out.append(mask);
    copied = pos = end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace callvane
