/*
 * Replaces the program's files with those under kTemp so that an interrupted run can be undone or
 * finished later. Install first settles an earlier run through Recover, lists the new files,
 * writes the journal, and then for each entry keeps a copy of the old file before it puts the new
 * one in place. The kCommitted mark is the turning point: without it a journal means roll back,
 * with it only the leftovers are cleared. The order of journal, copies, new files and mark is what
 * makes this work.
 */
#include "update/FolderSwap.h"

#include <algorithm>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/ProgramFiles.h"

namespace callvane {

namespace fs = std::filesystem;

namespace {

// Marks a new file still being written in the program folder; kPartSuffix does the same for copies
// in the backup. RollBack finds leftovers by these names.
constexpr const char* kNewSuffix = ".cvnew";
constexpr const char* kPartSuffix = ".part";
constexpr const char* kJournalHeader = "Callvane update journal";

struct Entry {
  bool replaces = false;  // an old file of this name existed
  std::string name;       // relative, with "/"
};

bool UserFile(const std::string& name) {
  for (const char* own : {"Callvane.ini", "CallvaneExtended.ini", "CallvaneDebugLog.txt", "Update.cfg",
                          FolderSwap::kJournal, FolderSwap::kCommitted})
    if (name == own) return true;
  // Tests the first path component, so whatever lies under the backup or Temp folder is excluded.
  // A name without "/" is compared whole, as substr then takes everything.
  const std::string top = name.substr(0, name.find('/'));
  return top == FolderSwap::kBackup || top == FolderSwap::kTemp;
}

std::string JournalText(const std::vector<Entry>& entries) {
  std::string text = std::string(kJournalHeader) + "\n";
  // A replaced "bin/app" becomes the line "R bin/app" and a new "help.txt" becomes "N help.txt";
  // ReadJournal relies on this two-character prefix.
  for (const Entry& e : entries) text += std::string(e.replaces ? "R " : "N ") + e.name + "\n";
  return text;
}

// The journal's entries; nothing when it is missing or not ours.
std::vector<Entry> ReadJournal(const fs::path& file, bool& found) {
  std::vector<Entry> entries;
  const FileText text = ReadProgramFile(file);
  found = text.read();
  if (!found) return entries;
  std::size_t pos = 0;
  bool header = true;
  while (pos < text.text.size()) {
    std::size_t end = text.text.find('\n', pos);
    if (end == std::string::npos) end = text.text.size();
    const std::string line = text.text.substr(pos, end - pos);
    pos = end + 1;
    if (header) {
      if (line != kJournalHeader) return {};
      header = false;
      continue;
    }
    // Names with ".." or a leading "/" are not ours: never touched.
    if (line.size() < 3 || (line[0] != 'R' && line[0] != 'N') || line[1] != ' ') continue;
    const std::string name = line.substr(2);
    // The length test above leaves at least one character after the prefix, so front() is valid.
    if (name.front() == '/' || name.find("..") != std::string::npos || UserFile(name)) continue;
    entries.push_back({line[0] == 'R', name});
  }
  return entries;
}

// The archive keeps no file modes: a program (a native executable or a script) is runnable by
// its owner, as is whatever replaces a runnable file; everything else is private to the owner.
bool Runnable(const fs::path& file, const fs::path& replaced) {
  std::error_code ec;
  const fs::perms old = fs::status(replaced, ec).permissions();
  // When the old mode cannot be read, as for a file that is new, the first bytes decide.
  if (!ec && (old & fs::perms::owner_exec) != fs::perms::none) return true;
  std::ifstream in(file, std::ios::binary);
  char head[4] = {};
  in.read(head, sizeof head);
  const std::string_view start(head, static_cast<std::size_t>(in.gcount()));
  // The literal is split because "E" is a hex digit and would otherwise become part of the \x7f
  // escape.
  return start == std::string_view(
                      "\x7f"
                      "ELF",
                      4) ||
         start.substr(0, 2) == "#!";
}

bool CopyWhole(const fs::path& from, const fs::path& to, const std::string& suffix, std::error_code& ec) {
  // Written beside the target and renamed last, so the target name holds either the old file or
  // the complete new one with its mode already set.
  const fs::path part = to.string() + suffix;
  fs::create_directories(to.parent_path(), ec);
  if (ec) return false;
  const bool runnable = Runnable(from, to);
  fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  fs::permissions(part, runnable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write, ec);
  if (ec) return false;
  fs::rename(part, to, ec);
  return !ec;
}

}  // namespace

FolderSwap::FolderSwap(fs::path folder) : folder_(std::move(folder)) {}

bool FolderSwap::Install(std::string& error) {
  // Must come first: copies left by an earlier run would be taken for the current originals by the
  // exists() test below.
  Recover();
  const fs::path temp = folder_ / kTemp;
  std::error_code ec;
  // symlink_status does not follow links, so a link named Temp is refused.
  if (!fs::is_directory(fs::symlink_status(temp, ec))) {
    error = "there is no folder " + temp.string() + " with the new version";
    return false;
  }
  std::vector<Entry> entries;
  for (auto it = fs::recursive_directory_iterator(temp, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(st)) continue;
    const std::string name = it->path().lexically_relative(temp).generic_string();
    if (!fs::is_regular_file(st)) {
      error = "the new version holds something other than a file: " + name;
      return false;
    }
    if (UserFile(name)) continue;
    const fs::file_status old = fs::symlink_status(folder_ / name);
    // A folder or link in the way is refused here, while nothing has been changed yet.
    if (fs::exists(old) && !fs::is_regular_file(old)) {
      error = "the program folder holds something other than a file where the new version has " + name;
      return false;
    }
    entries.push_back({fs::exists(old), name});
  }
  // A failed step ends the loop with ec set, so a partly read folder is not taken for the whole
  // version.
  if (ec) {
    error = "the new version cannot be read: " + ec.message();
    return false;
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  // Lists the whole plan before the first change. Entries not reached do no harm in a roll-back:
  // an "R" without a copy is left alone, and an "N" has nothing to remove.
  if (!ReplaceProgramFile(folder_ / kJournal, JournalText(entries), &error)) return false;

  const fs::path backup = folder_ / kBackup;
  for (const Entry& e : entries) {
    const fs::path target = folder_ / e.name;
    if (e.replaces && !fs::exists(backup / e.name) && !CopyWhole(target, backup / e.name, kPartSuffix, ec)) {
      error = "cannot keep a copy of " + e.name + ": " + ec.message();
      RollBack();
      return false;
    }
    if (!CopyWhole(temp / e.name, target, kNewSuffix, ec)) {
      error = "cannot write " + e.name + ": " + ec.message();
      RollBack();
      return false;
    }
    if (onReplaced) onReplaced(e.name);
  }
  // From here on an interruption is finished by Recover instead of undone.
  if (CreateProgramFile(folder_ / kCommitted, "") == CreateOutcome::Failed) {
    error = "cannot mark the new version complete";
    RollBack();
    return false;
  }
  RemoveMarks();
  return true;
}

FolderSwap::Recovered FolderSwap::Recover() {
  std::error_code ec;
  // Tested before the journal, which can still exist after the commit; the other order would undo
  // a complete version.
  if (fs::exists(folder_ / kCommitted, ec)) {
    RemoveMarks();
    return Recovered::Finished;
  }
  if (!fs::exists(folder_ / kJournal, ec)) {
    // A finish or roll-back cut short after its journal went: only the copies are left.
    fs::remove_all(folder_ / kBackup, ec);
    return Recovered::Nothing;
  }
  RollBack();
  return Recovered::RolledBack;
}

bool FolderSwap::RollBack() {
  bool found = false;
  const std::vector<Entry> entries = ReadJournal(folder_ / kJournal, found);
  std::error_code ec;
  bool whole = true;
  for (const Entry& e : entries) {
    const fs::path target = folder_ / e.name;
    fs::remove(target.string() + kNewSuffix, ec);
    if (e.replaces) {
      const fs::path kept = folder_ / kBackup / e.name;
      fs::remove(kept.string() + kPartSuffix, ec);
      // No copy: the old file was never touched, or it is back already.
      if (fs::exists(kept, ec)) {
        // Moving the copy back also removes it from the backup, so a repeated run sees which files
        // are still to be restored.
        fs::rename(kept, target, ec);
        if (ec) whole = false;
      }
    } else {
      fs::remove(target, ec);
    }
  }
  // Kept until every old file is back, so a second run can finish the work.
  if (!whole) return false;
  // The journal goes after the copies: if this is cut short, the next run still finds it and can
  // complete the work.
  fs::remove_all(folder_ / kBackup, ec);
  fs::remove(folder_ / kJournal, ec);
  return true;
}

void FolderSwap::RemoveMarks() {
  std::error_code ec;
  fs::remove_all(folder_ / kBackup, ec);
  fs::remove(folder_ / kJournal, ec);
  // The mark goes last. If it went first, an interruption would leave a journal without a mark,
  // and Recover would roll back a finished update.
  fs::remove(folder_ / kCommitted, ec);
}

}  // namespace callvane
