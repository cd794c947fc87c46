#include "app/IniFile.h"

#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/ProgramFiles.h"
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

std::string ReadValue(const std::filesystem::path& file, const std::string& section, const std::string& key,
                      std::size_t max_chars) {
  const FileText file_text = ReadProgramFile(file);
  if (!file_text.read()) return "";
  bool in_section = false;
  for (const std::string& line : SplitLines(file_text.text)) {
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
    return CutChars(value, max_chars);
  }
  return "";
}

// The lines without their line ends.
std::string_view LineBody(const std::string& raw) {
  std::string_view v = raw;
  if (!v.empty() && v.back() == '\n') v.remove_suffix(1);
  if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
  return v;
}

// Sets key in section among the file's lines (each with its own line end): the key's line
// replaced, else a line added after the section's last non-blank line, else the section
// added at the end.
void SetKeyLine(std::vector<std::string>& raw, const std::string& section, const std::string& key,
                const std::string& value) {
  std::optional<std::size_t> section_line;
  std::size_t insert_at = raw.size();  // after the last non-blank line of the section
  for (std::size_t i = 0; i < raw.size(); ++i) {
    std::string_view line = LineBody(raw[i]);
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
      return;
    }
    if (!Trim(line).empty()) insert_at = i + 1;
  }

  if (!section_line) {
    if (!raw.empty() && raw.back().back() != '\n') raw.back() += "\r\n";
    raw.push_back("[" + section + "]\r\n");
    raw.push_back(key + "=" + value + "\r\n");
    return;
  }
  if (insert_at > 0 && !raw[insert_at - 1].empty() && raw[insert_at - 1].back() != '\n')
    raw[insert_at - 1] += "\r\n";
  raw.insert(raw.begin() + static_cast<std::ptrdiff_t>(insert_at), key + "=" + value + "\r\n");
}

bool Refuse(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// False for a file that exists read-only: it stays as it is, though the rename could replace it.
bool RefuseReadOnly(const std::filesystem::path& file, std::string* error) {
  std::error_code ec;
  const auto permissions = std::filesystem::status(file, ec).permissions();
  if (!ec && (permissions & std::filesystem::perms::owner_write) == std::filesystem::perms::none)
    return Refuse(error, file.string() + " is read-only");
  return true;
}

// The file's text with the values set, every byte of the other lines kept (their own line ends too).
std::string WithValues(const std::string& text, const std::string& section, const IniValues& values) {
  std::vector<std::string> raw;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    raw.push_back(text.substr(start, end - start));
    start = end;
  }
  for (const auto& [key, value] : values) SetKeyLine(raw, section, key, value);
  std::string out;
  for (const auto& r : raw) out += r;
  return out;
}

// The values this process stored last and the file's stamp right after: asked to store the same
// values again while the file is unchanged (every lookup stores the session key and its time),
// there is nothing to read.
struct LastStored {
  std::filesystem::path file;
  std::string section;
  IniValues values;
  FileStamp stamp;
};
std::mutex last_stored_mutex;
std::optional<LastStored> last_stored;

bool StoredLastAndUnchanged(const std::filesystem::path& file, const std::string& section,
                            const IniValues& values) {
  std::optional<FileStamp> stamp_then;
  {
    std::lock_guard lock(last_stored_mutex);
    if (last_stored && last_stored->file == file && last_stored->section == section &&
        last_stored->values == values)
      stamp_then = last_stored->stamp;
  }
  return stamp_then && ProgramFileStamp(file) == stamp_then;
}

void RememberStored(const std::filesystem::path& file, const std::string& section, const IniValues& values) {
  const std::optional<FileStamp> stamp = ProgramFileStamp(file);
  std::lock_guard lock(last_stored_mutex);
  if (stamp)
    last_stored = LastStored{file, section, values, *stamp};
  else
    last_stored.reset();
}

}  // namespace

bool HasControlCharacter(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') return true;
  return false;
}

std::string ReadIniFile(const std::filesystem::path& file, const std::string& section,
                        const std::string& key) {
  return ReadValue(file, section, key, kMaxValueChars);
}

std::string ReadIniFileWhole(const std::filesystem::path& file, const std::string& section,
                             const std::string& key) {
  return ReadValue(file, section, key, std::numeric_limits<std::size_t>::max());
}

bool WriteIniFile(const std::filesystem::path& file, const std::string& section, const std::string& key,
                  const std::string& value, std::string* error) {
  return WriteIniFileValues(file, section, {{key, value}}, error);
}

bool WriteIniFileValues(const std::filesystem::path& file, const std::string& section,
                        const IniValues& values, std::string* error) {
  if (values.empty()) return true;
  if (HasControlCharacter(section))
    return Refuse(error, "a control character (such as a line break) cannot be stored in " + file.string());
  for (const auto& [key, value] : values) {
    if (HasControlCharacter(key) || HasControlCharacter(value))
      return Refuse(error, "a control character (such as a line break) cannot be stored in " + file.string());
    if (key.empty() || key.find('=') != std::string::npos || section.find(']') != std::string::npos)
      return Refuse(error, "\"" + key + "\" is no key that can be stored in " + file.string());
  }

  // A write that would change nothing needs neither the lock nor a replacement, and most
  // writes are such (the same session key again): look first without the lock. The file is
  // only ever replaced whole, so it reads whole.
  if (StoredLastAndUnchanged(file, section, values)) return true;
  if (const FileText current = ReadProgramFile(file); current.read()) {
    if (WithValues(current.text, section, values) == current.text) return RefuseReadOnly(file, error);
  }

  // Read, change and replace as one step against writers in other processes.
  const FolderWriteLock lock(file.parent_path());
  if (!lock.locked()) return Refuse(error, "another program keeps " + file.string() + " busy");
  const FileText file_text = ReadProgramFile(file);
  if (file_text.outcome == FileText::Outcome::Unreadable)
    return Refuse(error, file.string() + " cannot be read, so it is left as it is");
  if (file_text.outcome != FileText::Outcome::Missing && !RefuseReadOnly(file, error)) return false;

  const std::string& text = file_text.text;
  const std::string out = WithValues(text, section, values);
  // A write that changes nothing leaves the file alone (replacing a file can wait for the disk).
  if (file_text.read() && out == text) return true;
  if (!ReplaceProgramFile(file, out, error)) return false;
  RememberStored(file, section, values);
  return true;
}

}  // namespace callvane
