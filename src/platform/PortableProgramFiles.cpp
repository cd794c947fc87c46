// The standard-library fallback of ProgramFiles.h, for builds without a platform adapter.
// It cannot create exclusively, lock, or set private permissions; it keeps the rest.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>

#include "platform/ProgramFiles.h"

namespace callvane {
namespace {

// A dot and 12 hex digits, taken from the low 48 bits of a random number, lowest digit first: a
// number ending in 2f gives a suffix starting ".f2". The generator is seeded once and then kept
// between calls.
std::string UniqueSuffix() {
  static std::mt19937_64 random{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string suffix = ".";
  for (std::uint64_t v = random(), i = 0; i < 12; ++i, v >>= 4) suffix += kHex[v & 0xF];
  return suffix;
}

bool WriteNew(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffered bytes, so a full disk may show only here; the result is read
  // after it.
  out.close();
  return !out.fail();
}

}  // namespace

FileText ReadProgramFile(const std::filesystem::path& file, std::uintmax_t max_bytes) {
  FileText result;
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (!std::filesystem::exists(status)) return result;
  // The name exists from here on, so every early return below reports Unreadable instead of
  // Missing.
  result.outcome = FileText::Outcome::Unreadable;
  // Checked before opening, since opening a pipe could block until a writer comes.
  if (!std::filesystem::is_regular_file(status)) return result;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size > max_bytes) return result;
  std::ifstream in(file, std::ios::binary);
  if (!in) return result;
  // One byte more than the file had: a file grown past the bound is still caught.
  std::string text(static_cast<std::size_t>(std::min(size, max_bytes)) + 1, '\0');
  // For a 10-byte file the buffer holds 11: reading 10 bytes hits the end and passes. Had the file
  // grown to 12, the buffer would fill and peek() would still find a byte, so the content counts
  // as Unreadable.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  if (in.bad() || got > max_bytes || (got == text.size() && !in.eof() && in.peek() != EOF)) return result;
  text.resize(got);
  result.outcome = FileText::Outcome::Read;
  result.text = std::move(text);
  return result;
}

bool ReplaceProgramFile(const std::filesystem::path& file, std::string_view content, std::string* error) {
  // The suffix is added to the whole name, so the temporary file lies in the same folder and the
  // rename does not have to cross file systems.
  std::filesystem::path temp = file;
  temp += UniqueSuffix();
  std::error_code ec;
  if (!WriteNew(temp, content)) {
    if (error) *error = "cannot write " + temp.string();
    std::filesystem::remove(temp, ec);
    return false;
  }
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    // The message is built before the cleanup, because remove() overwrites ec.
    if (error) *error = "cannot replace " + file.string() + ": " + ec.message();
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

CreateOutcome CreateProgramFile(const std::filesystem::path& file, std::string_view content) {
  std::error_code ec;
  // Looks at the name itself and not at a link's target, so a link that leads nowhere also counts
  // as existing.
  if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return CreateOutcome::Exists;
  return ReplaceProgramFile(file, content) ? CreateOutcome::Created : CreateOutcome::Failed;
}

std::optional<FileStamp> ProgramFileStamp(const std::filesystem::path& file) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(file, ec);
  if (ec || !std::filesystem::exists(status)) return std::nullopt;
  const auto size = std::filesystem::file_size(file, ec);
  const auto time = std::filesystem::last_write_time(file, ec);
  // Size, write time, permissions and type fill the first four parts; the last two are constant
  // and never make stamps differ.
  return FileStamp{
      {ec ? 0 : static_cast<std::uint64_t>(size), static_cast<std::uint64_t>(time.time_since_epoch().count()),
       static_cast<std::uint64_t>(status.permissions()), static_cast<std::uint64_t>(status.type()), 0, 0}};
}

bool AppendProgramFile(const std::filesystem::path& file, std::string_view content) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(file, ec);
  // A missing file passes and is created by the append below; a link is seen as a link and
  // refused.
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return false;
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!out) return false;
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  return !out.fail();
}

bool MakeProgramFolder(const std::filesystem::path& folder, bool& created, std::string& error) {
  std::error_code ec;
  // create_directories() returns false both for a folder already there and for a failure, so the
  // outcome is decided by is_directory() instead.
  created = std::filesystem::create_directories(folder, ec);
  if (std::filesystem::is_directory(folder, ec)) return true;
  error = folder.string() +
          (std::filesystem::exists(folder, ec) ? " is a file, not a folder" : " cannot be created");
  return false;
}

// Takes nothing and reports success, so callers that insist on locked() can go on; writers are not
// put in order here.
FolderWriteLock::FolderWriteLock(const std::filesystem::path&) : locked_(true) {}

FolderWriteLock::~FolderWriteLock() = default;

// Standard C++ has no means to turn core files off, so this gives the answer of a platform that
// refused.
bool KeepSecretsOutOfDumps() {
  return false;
}

}  // namespace callvane
