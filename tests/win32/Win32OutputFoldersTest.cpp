// What extracting an archive does to the Windows file system around the target: links and
// junctions below it, files other programs hold, hard links, names Windows reads otherwise,
// file times, and what an unfinished file leaves. Through the ZIP reader, as the update uses it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/Win32OutputFolders.h"
#include "update/ZipErrors.h"
#include "update/ZipFixture.h"

// After the program's headers: the system's macros share their names.
#include <windows.h>
#include <winioctl.h>

namespace callvane::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
namespace e = zip_error;

// Owns a system handle and closes it at the end of its scope. Copying is deleted because two
// owners would close the same handle twice. Code that closes h early has to set it to null
// afterwards, so that the destructor leaves it alone.
struct Handle {
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // Both values have to be ruled out: CreateFileW reports failure with INVALID_HANDLE_VALUE, and
  // null marks a handle already given up.
  bool valid() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  HANDLE h;
};

// The attributes are those of the link itself, not of its target. The failure value has all bits
// set, so without the first comparison a missing path would pass for a reparse point.
bool IsReparsePoint(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A junction (mount point) at `link` to the folder `target`, as mklink /J makes it. The
// reparse buffer's layout is the system's (not in the user-mode headers).
bool MakeJunction(const std::filesystem::path& link, const std::filesystem::path& target) {
  // A junction is a property of an existing empty folder, so the folder is made first. If the name
  // is taken already, this fails and nothing is changed.
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  // Backup semantics are required to open a folder at all, and the reparse flag opens the folder
  // itself instead of following a link.
  Handle dir(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!dir.valid()) return false;
  // The system follows the substitute name, which has to be in its internal form with this prefix.
  // The print name is just for display.
  const std::wstring substitute = L"\\??\\" + target.wstring();
  const std::wstring print = target.wstring();
  // Bytes for both names, each with its terminator. For the target C:\t the names have 8 and 4
  // characters, so this is (9 + 5) * 2 = 28 and the buffer is 8 + 8 + 28 = 44 bytes: header, four
  // 16-bit name fields, names.
  const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  std::vector<char> buffer(8 + 8 + names, '\0');
  // Writes a 16-bit field at a byte offset. Larger values would be cut to their low 16 bits, so
  // the names have to stay short enough for that.
  auto put16 = [&](std::size_t at, std::size_t v) {
    const auto value = static_cast<WORD>(v);
    std::memcpy(buffer.data() + at, &value, 2);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  // Counts what follows the 8-byte header: the name fields and the names, 8 + 28 = 36 in the
  // example above. The two reserved bytes at offset 6 stay zero from the buffer's construction.
  put16(4, 8 + names);                                   // data length
  put16(8, 0);                                           // substitute name offset
  put16(10, substitute.size() * sizeof(wchar_t));        // its length
  // Name offsets count from the start of the names, not of the buffer, and the lengths leave out
  // the terminators. In the example the print name starts at (8 + 1) * 2 = 18.
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));  // print name offset
  put16(14, print.size() * sizeof(wchar_t));             // its length
  // The terminators are not copied; the zeros that the buffer was filled with serve as them.
  std::memcpy(buffer.data() + 16, substitute.c_str(), substitute.size() * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
              print.size() * sizeof(wchar_t));
  DWORD ignored = 0;
  return DeviceIoControl(dir.h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                         nullptr, 0, &ignored, nullptr) != FALSE;
}

// A symbolic link, unprivileged where the system allows it (developer mode).
bool MakeSymbolicLink(const std::filesystem::path& link, const std::filesystem::path& target, bool folder) {
  constexpr DWORD kAllowUnprivileged = 0x2;
  // The second attempt, without the flag, is for systems that reject a flag they do not know;
  // there the call succeeds if the process has the right to make links.
  return CreateSymbolicLinkW(link.c_str(), target.c_str(),
                             (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | kAllowUnprivileged) != FALSE ||
         CreateSymbolicLinkW(link.c_str(), target.c_str(), folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) !=
             FALSE;
}

class Win32ExtractionTest : public ZipFixture {
 protected:
  std::filesystem::path Out(const std::string& rel = "") const { return tmp_.path() / "out" / rel; }
  std::string OutText(const std::string& rel) const {
    // Joined with forward slashes because the expected error messages contain this path and are
    // compared character by character.
    return (tmp_.path() / "out").generic_string() + "/" + rel;
  }
  std::map<std::string, Bytes> OutTree() const { return Tree(tmp_.path() / "out"); }
};

// Each kind of link is tried on its own, since a system may allow one and not another. An entry
// that would pass through a link, or replace one, has to be refused, while the plain entry after
// them is still extracted.
TEST_F(Win32ExtractionTest, ReparsePointsBelowTheTargetAreRefusedAndNothingReachesTheirTargets) {
  std::filesystem::create_directories(Out());
  std::filesystem::create_directories(tmp_.path() / "elsewhere");
  const auto elsewhere = tmp_.path() / "elsewhere";
  // Being made is not enough: the link must also show as a reparse point, or the archive gets no
  // entry for it.
  const bool junction = MakeJunction(Out("junction"), elsewhere) && IsReparsePoint(Out("junction"));
  const bool folderLink =
      MakeSymbolicLink(Out("folder-link"), elsewhere, true) && IsReparsePoint(Out("folder-link"));
  const bool fileLink =
      MakeSymbolicLink(Out("file-link"), elsewhere / "target.txt", false) && IsReparsePoint(Out("file-link"));
  if (!junction && !folderLink && !fileLink)
    GTEST_SKIP() << "this system shows neither a junction nor a symbolic link made here as a reparse point "
                    "(Wine keeps them as Unix links): the refusal is checked on Windows only";

  ZipBuilder archive;
  std::vector<std::string> expected;
  // Errors carry the entry's position in the archive, so this advances only when an entry is
  // added. With a junction and a file link but no folder link, the errors expected are for 0 and
  // 1.
  int index = 0;
  if (junction) {
    archive.add({.name = "junction/x.txt", .data = ToBytes("x")});
    expected.push_back(Error(index++, e::kSymbolicLinkInPath));
  }
  if (folderLink) {
    archive.add({.name = "folder-link/y.txt", .data = ToBytes("y")});
    expected.push_back(Error(index++, e::kSymbolicLinkInPath));
  }
  if (fileLink) {
    archive.add({.name = "file-link", .data = ToBytes("z")});
    expected.push_back(Error(index++, e::kSymbolicLinkInPath));
  }
  archive.add({.name = "ok.txt", .data = ToBytes("ok")});
  ASSERT_TRUE(zip_.Init(Archive(archive)));
  ASSERT_TRUE(zip_.Unzip(tmp_ / "out"));
  EXPECT_EQ(expected, errors_);
  // The file link points to target.txt, which does not exist, so writing through it would create
  // that file here and be noticed.
  EXPECT_THAT(Tree(elsewhere), IsEmpty());
  EXPECT_EQ(ToBytes("ok"), ReadFile(OutText("ok.txt")));
}

TEST_F(Win32ExtractionTest, ExistingFilesAreReplacedAndOnesAnotherProgramHoldsAreLeftAlone) {
  // Longer than the new content, so a file overwritten in place without being cut would show a
  // leftover tail.
  WriteFile(OutText("old.txt"), ToBytes("a much longer old content"));
  WriteFile(OutText("held.txt"), ToBytes("keep me"));
  WriteFile(OutText("read-shared.txt"), ToBytes("keep me too"));
  // A folder with the entry's name is a third obstacle: it must be reported like the held files
  // and not be removed.
  std::filesystem::create_directories(Out("dir.txt"));
  // Held as Windows programs hold a file they are using: without sharing writes or deletion.
  Handle held(CreateFileW(Out("held.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  // Allows other readers but neither writing nor deletion, so being able to read the old file must
  // not be taken for being able to replace it.
  Handle shared(CreateFileW(Out("read-shared.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held.valid());
  ASSERT_TRUE(shared.valid());
  ASSERT_TRUE(zip_.Init(Archive(ZipBuilder()
                                    .add({.name = "held.txt", .data = ToBytes("new")})
                                    .add({.name = "read-shared.txt", .data = ToBytes("new")})
                                    .add({.name = "dir.txt", .data = ToBytes("new")})
                                    .add({.name = "old.txt", .data = ToBytes("new")}))));
  // Refused entries do not make the whole extraction fail. It returns true, the refusals are
  // listed by entry, and old.txt, last in the archive, is still replaced.
  ASSERT_TRUE(zip_.Unzip(tmp_ / "out"));
  EXPECT_THAT(errors_, ElementsAre(Error(0, std::string(e::kErrorMappingFile) + OutText("held.txt")),
                                   Error(1, std::string(e::kErrorMappingFile) + OutText("read-shared.txt")),
                                   Error(2, std::string(e::kErrorMappingFile) + OutText("dir.txt"))));
  // Opened without any sharing, the file could not be read back below while this handle is open.
  // Setting it to null keeps the destructor from closing it again.
  CloseHandle(held.h);
  held.h = nullptr;
  CloseHandle(shared.h);
  shared.h = nullptr;
  EXPECT_EQ(ToBytes("keep me"), ReadFile(OutText("held.txt")));
  EXPECT_EQ(ToBytes("keep me too"), ReadFile(OutText("read-shared.txt")));
  EXPECT_EQ(ToBytes("new"), ReadFile(OutText("old.txt")));
  // No temporary file left behind by the refused ones.
  EXPECT_EQ(4u, OutTree().size());
}

// Two names of a hard link share one set of data. Opening victim.txt and writing into it would
// change outside.txt too, so the new content has to go into a new file that takes over the name.
TEST_F(Win32ExtractionTest, HardLinkInTheTargetIsReplacedNotWrittenThrough) {
  const auto outside = tmp_.path() / "outside.txt";
  WriteFile(outside.string(), ToBytes("outside data"));
  std::filesystem::create_directories(Out());
  ASSERT_TRUE(CreateHardLinkW(Out("victim.txt").c_str(), outside.c_str(), nullptr)) << GetLastError();
  // The second entry is stored without compression (method 0), so both ways of producing the data
  // are covered.
  ASSERT_TRUE(zip_.Init(Archive(ZipBuilder()
                                    .add({.name = "victim.txt", .data = ToBytes("new")})
                                    .add({.name = "stored.txt", .data = ToBytes("s"), .method = 0}))));
  ASSERT_TRUE(zip_.Unzip(tmp_ / "out"));
  EXPECT_THAT(errors_, IsEmpty());
  EXPECT_EQ(ToBytes("outside data"), ReadFile(outside.string()));
  EXPECT_EQ((std::map<std::string, Bytes>{{"victim.txt", ToBytes("new")}, {"stored.txt", ToBytes("s")}}),
            OutTree());
}

// Names that Windows would take as something else: a stream of another file, or (through the
// Win32 layer) a name without its trailing dot or blank.
TEST_F(Win32ExtractionTest, NamesWindowsWouldReadOtherwiseAreRefused) {
  WriteFile(OutText("host.txt"), ToBytes("host"));
  ASSERT_TRUE(zip_.Init(Archive(ZipBuilder()
                                    .add({.name = "host.txt:hidden", .data = ToBytes("stream")})
                                    .add({.name = "dots.", .data = ToBytes("d")})
                                    .add({.name = "blank ", .data = ToBytes("b")})
                                    .add({.name = "folder./inside.txt", .data = ToBytes("f")})
                                    .add({.name = "good.txt", .data = ToBytes("good")}))));
  ASSERT_TRUE(zip_.Unzip(tmp_ / "out"));
  // A bad file name is reported with its full path, a bad folder name as a folder that could not
  // be created. The folder's entry has a good file name, so its refusal comes from the folder
  // part.
  EXPECT_THAT(errors_, ElementsAre(Error(0, std::string(e::kErrorMappingFile) + OutText("host.txt:hidden")),
                                   Error(1, std::string(e::kErrorMappingFile) + OutText("dots.")),
                                   Error(2, std::string(e::kErrorMappingFile) + OutText("blank ")),
                                   Error(3, e::kErrorCreatingOutputFolder)));
  // Comparing the whole tree also shows that no file or folder was made under a shortened name,
  // such as "dots" or "folder".
  EXPECT_EQ((std::map<std::string, Bytes>{{"host.txt", ToBytes("host")}, {"good.txt", ToBytes("good")}}),
            OutTree());
  // The host file has no second stream.
  Handle stream(CreateFileW((Out("host.txt").wstring() + L":hidden").c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(stream.valid());
}

// The DOS time packs 5 bits of hours, 6 of minutes and 5 of seconds halved: 0x7B2D gives 15, 25
// and 13 * 2 = 26. The date packs 7 bits of years since 1980, 4 of month and 5 of day: 0x5A2F
// gives 45, 1 and 15.
TEST_F(Win32ExtractionTest, FileTimesComeFromTheDosFieldsAsLocalTime) {
  ASSERT_TRUE(zip_.Init(Archive(
      ZipBuilder().add({.name = "dated", .data = ToBytes("d"), .dosTime = 0x7B2D, .dosDate = 0x5A2F}))));
  ASSERT_TRUE(zip_.Unzip(tmp_ / "out"));
  Handle file(
      CreateFileW(Out("dated").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(file.valid());
  FILETIME written{};
  ASSERT_TRUE(GetFileTime(file.h, nullptr, nullptr, &written));
  SYSTEMTIME utc{}, local{};
  FileTimeToSystemTime(&written, &utc);
  // Converts by the time zone's rules for the date in question, so the result does not depend on
  // whether daylight saving time is in force when the test runs.
  SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
  // 0x7B2D: 15:25:26 on 2025-01-15.
  EXPECT_EQ(
      (LocalDateTime{2025, 1, 15, 15, 25, 26}),
      (LocalDateTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond}));
}

// The compressed stream yields only the 3 bytes "abc", while the entry's full content has 7. The
// missing 4 have to be filled with zeros and counted in the checksum, or the comparison with that
// of the full content would fail.
TEST_F(Win32ExtractionTest, ShortDataZeroFilledToItsStatedSizeKeepsAMatchingCrc) {
  const Bytes full = {'a', 'b', 'c', 0, 0, 0, 0};
  ASSERT_TRUE(zip_.Init(
      Archive(ZipBuilder().add({.name = "padded", .data = full, .compressed = RawDeflate(ToBytes("abc"))}))));
  ASSERT_TRUE(zip_.Unzip(tmp_ / "out"));
  EXPECT_THAT(errors_, IsEmpty());
  EXPECT_EQ(full, ReadFile(OutText("padded")));
}

// The port's own promise, below what the reader shows: a file never committed leaves nothing
// and an older file of its name as it was.
TEST(Win32OutputFolders, AnUncommittedFileLeavesNothingAndTheOlderFileStays) {
  // One name exists already and the other does not, so the test covers both an older file that
  // must survive and a new one that must not appear.
  TempFolder tmp;
  WriteFile(tmp / "kept.txt", ToBytes("older"));
  Win32OutputFolders folders;
  const auto root = folders.openRoot(tmp.path().string());
  ASSERT_TRUE(root.has_value());
  for (const char* name : {"kept.txt", "fresh.txt"}) {
    // Declared inside the loop, so each file is let go, written but not committed, before the next
    // one is created and before closeAll.
    std::unique_ptr<OutputFolders::File> file;
    ASSERT_EQ(OutputFolders::Result::kOk, folders.createFile(*root, name, file)) << name;
    const Bytes bytes = ToBytes("never finished");
    EXPECT_TRUE(file->write(bytes));
  }
  // Called before the tree is read, so that what is compared is the folder as it stands after
  // everything has been closed.
  folders.closeAll();
  EXPECT_EQ((std::map<std::string, Bytes>{{"kept.txt", ToBytes("older")}}), Tree(tmp.path()));
}

TEST(Win32OutputFolders, OnlyPlainSingleComponentsAreNames) {
  // A leading dot and a blank inside a name are fine; only a trailing one is refused below.
  // CON.txt counts as plain too, so this check does not look for device names.
  for (const wchar_t* name : {L"a.txt", L"Callvane.exe", L".hidden", L"a b", L"CON.txt"}) {
    // The cast prints the pointer's address, since the message stream has no text output for wide
    // strings.
    EXPECT_TRUE(Win32OutputFolders::IsPlainComponent(name)) << static_cast<const void*>(name);
  }
  // Covers the empty name, the two relative names, separators, the stream colon, wildcards and
  // other reserved characters, a trailing dot or blank, and a control character.
  for (const wchar_t* name : {L"", L".", L"..", L"a\\b", L"a/b", L"a:b", L"a*", L"a?", L"a\"", L"a<", L"a>",
                              L"a|", L"dots.", L"blank ", L"tab\t"}) {
    EXPECT_FALSE(Win32OutputFolders::IsPlainComponent(name)) << static_cast<const void*>(name);
  }
}

}  // namespace
}  // namespace callvane::test
