#include "app/IniFile.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/TextCompare.h"

namespace callvane {
namespace {

constexpr std::size_t kMaxValueChars = 254;  // a 255-character buffer less its terminator

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Cuts UTF-8 text after max characters, never inside a character.
std::string CutChars(std::string_view s, std::size_t max) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == max) return std::string(s.substr(0, i));
      ++chars;
    }
  }
  return std::string(s);
}

std::optional<std::string> ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text;
}

// The file split into lines, each without its line end.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// "[Name]" with blanks around it gives Name.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  std::size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyLine> ParseKeyLine(std::string_view line) {
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return KeyLine{Trim(line.substr(0, eq)), line.substr(eq + 1)};
}

bool ReplaceFile(const std::filesystem::path& file, const std::string& content) {
  std::filesystem::path temp = file;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace

std::string ReadIniFile(const std::filesystem::path& file, const std::string& section,
                        const std::string& key) {
  std::optional<std::string> text = ReadWhole(file);
  if (!text) return "";
  bool in_section = false;
  for (const std::string& line : SplitLines(*text)) {
    if (auto name = SectionName(line)) {
      in_section = EqualsNoCase(*name, section);
      continue;
    }
    if (!in_section) continue;
    auto kv = ParseKeyLine(line);
    if (!kv || !EqualsNoCase(kv->key, key)) continue;
    std::string_view value = Trim(kv->value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return CutChars(value, kMaxValueChars);
  }
  return "";
}

bool WriteIniFile(const std::filesystem::path& file, const std::string& section, const std::string& key,
                  const std::string& value) {
  std::optional<std::string> text = ReadWhole(file);
  if (!text) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) return false;  // there but unreadable: leave it alone
    return ReplaceFile(file, "[" + section + "]\r\n" + key + "=" + value + "\r\n");
  }
  if (!std::ofstream(file, std::ios::binary | std::ios::app))
    return false;  // a read-only file stays as it is

  // Keep every byte of the other lines, including their own line ends.
  std::vector<std::string> raw;
  {
    std::size_t start = 0;
    while (start < text->size()) {
      std::size_t end = text->find('\n', start);
      end = end == std::string::npos ? text->size() : end + 1;
      raw.push_back(text->substr(start, end - start));
      start = end;
    }
  }
  auto body = [](const std::string& r) {
    std::string_view v = r;
    if (!v.empty() && v.back() == '\n') v.remove_suffix(1);
    if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
    return v;
  };

  std::optional<std::size_t> section_line;
  std::size_t insert_at = raw.size();  // after the last non-blank line of the section
  for (std::size_t i = 0; i < raw.size(); ++i) {
    std::string_view line = body(raw[i]);
    if (auto name = SectionName(line)) {
      if (section_line) break;  // the next section ends ours
      if (EqualsNoCase(*name, section)) {
        section_line = i;
        insert_at = i + 1;
      }
      continue;
    }
    if (!section_line) continue;
    if (auto kv = ParseKeyLine(line); kv && EqualsNoCase(kv->key, key)) {
      std::string ending = raw[i].substr(line.size());
      raw[i] = std::string(kv->key) + "=" + value + (ending.empty() ? "\r\n" : ending);
      std::string out;
      for (const auto& r : raw) out += r;
      return ReplaceFile(file, out);
    }
    if (!Trim(line).empty()) insert_at = i + 1;
  }

  std::string out;
  if (!section_line) {
    for (const auto& r : raw) out += r;
    if (!out.empty() && out.back() != '\n') out += "\r\n";
    out += "[" + section + "]\r\n" + key + "=" + value + "\r\n";
    return ReplaceFile(file, out);
  }
  if (insert_at > 0 && !raw[insert_at - 1].empty() && raw[insert_at - 1].back() != '\n')
    raw[insert_at - 1] += "\r\n";
  raw.insert(raw.begin() + static_cast<std::ptrdiff_t>(insert_at), key + "=" + value + "\r\n");
  for (const auto& r : raw) out += r;
  return ReplaceFile(file, out);
}

}  // namespace callvane
