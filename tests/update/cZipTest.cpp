/*
 * Tests the ZIP reader from opening an archive to the files it leaves on disk. Each test builds an
 * archive with ZipBuilder, opens it with Init, extracts it with Unzip and compares the output
 * folder and the collected errors with what it expects. Init has to succeed before entries are
 * looked at or extracted. Most failures concern a single entry: they are recorded with the entry's
 * index, or -1 for the archive as a whole, and extraction goes on with the next entry.
 * Parameterized tables cover name filters, refused names and damaged entries.
 */
#include "update/cZip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#endif

#include "update/DeflateBitWriter.h"
#include "update/ZipErrors.h"
#include "update/ZipFixture.h"

namespace callvane {
namespace {

using namespace callvane::test;
using testing::ElementsAre;
using testing::IsEmpty;
namespace e = zip_error;

class ZipReaderTest : public ZipFixture {
 protected:
  // Without an argument this is the target folder with a trailing slash, a form Unzip has to
  // accept.
  std::string Out(const std::string& rel = "") const { return tmp_ / ("out/" + rel); }
  std::map<std::string, Bytes> OutTree() const { return Tree(tmp_.path() / "out"); }
};

// Entry names are reported with backslashes although the archive holds forward slashes, while the
// extracted tree has real folders. The expected time comes from ZipItem's default DOS fields.
TEST_F(ZipReaderTest, ReadsTheDirectoryAndExtractsFoldersFilesAndEmptyFiles) {
  const Bytes text = ToBytes(std::string(5000, 'x') + "73 de K1ABC\n");
  const std::string archive = Archive(ZipBuilder()
                                          .add({.name = "docs/", .data = {}, .method = 0})
                                          .add({.name = "docs/readme.txt", .data = text})
                                          .add({.name = "stored.bin", .data = {1, 2, 3}, .method = 0})
                                          .add({.name = "empty", .data = {}, .method = 0}));
  ASSERT_TRUE(zip_.Init(archive));
  EXPECT_EQ(archive, zip_.ZipName());
  // An assertion that stops the test, because the lines below index the entries.
  ASSERT_EQ(4, zip_.Count());
  EXPECT_EQ("docs\\", zip_.Entry(0).FileName);
  EXPECT_TRUE(zip_.Entry(0).IsFolder);
  EXPECT_EQ("docs\\readme.txt", zip_.Entry(1).FileName);
  EXPECT_FALSE(zip_.Entry(1).IsFolder);
  EXPECT_EQ(8, zip_.Entry(1).Method);
  EXPECT_EQ((LocalDateTime{2025, 1, 15, 12, 0, 0}), zip_.Entry(1).Modified);

  ASSERT_TRUE(zip_.Unzip(tmp_ / "out"));
  EXPECT_THAT(errors_, IsEmpty());
  const std::map<std::string, Bytes> expected = {
      {"docs/", {}}, {"docs/readme.txt", text}, {"stored.bin", {1, 2, 3}}, {"empty", {}}};
  EXPECT_EQ(expected, OutTree());
}

// The first target has no trailing separator and the second has one; joining the paths carelessly
// would show up as different trees.
TEST_F(ZipReaderTest, TargetPathWithOrWithoutTrailingSeparatorGivesTheSamePaths) {
  const std::string archive = Archive(ZipBuilder().add({.name = "a/b.txt", .data = ToBytes("b")}));
  ASSERT_TRUE(zip_.Init(archive));
  ASSERT_TRUE(zip_.Unzip(tmp_ / "out"));
  ASSERT_TRUE(zip_.Unzip(tmp_ / "out2/"));
  // Two empty trees would be equal as well, so the next line checks that the file is really there.
  EXPECT_EQ(OutTree(), Tree(tmp_.path() / "out2"));
  EXPECT_EQ(1u, Tree(tmp_.path() / "out2").count("a/b.txt"));
}

// A comment behind the end record means the record no longer fills the archive's last 22 bytes.
// The entries are then found by going from one local header to the next, which works here because
// those headers hold the real sizes.
TEST_F(ZipReaderTest, ArchiveWithACommentIsFoundByTheLocalHeaderScan) {
  const std::string archive = Archive(ZipBuilder()
                                          .add({.name = "one.txt", .data = ToBytes("1")})
                                          .add({.name = "two.txt", .data = ToBytes("22"), .method = 0})
                                          .comment("Callvane update \x81"));  // code page 437: u umlaut
  ASSERT_TRUE(zip_.Init(archive));
  EXPECT_EQ(2, zip_.Count());
  // Byte 0x81 of code page 437 comes back as the two UTF-8 bytes C3 BC.
  EXPECT_EQ("Callvane update \xC3\xBC", zip_.Comments());
  ASSERT_TRUE(zip_.Unzip(Out()));
  EXPECT_EQ(ToBytes("22"), ReadFile(Out("two.txt")));
}

// The comment forces the scan, but with a data descriptor the local header gives a compressed size
// of 0. The scan therefore can't step over the body and meets bytes that are no header. The error
// has index -1 because it belongs to no entry.
TEST_F(ZipReaderTest, DataDescriptorsWithACommentCannotBeScanned) {
  const std::string archive = Archive(
      ZipBuilder().add({.name = "a.txt", .data = ToBytes("abc"), .dataDescriptor = true}).comment("x"));
  EXPECT_FALSE(zip_.Init(archive));
  EXPECT_THAT(errors_, ElementsAre(Error(-1, e::kUnknownHeader)));
  EXPECT_EQ(e::kUnknownHeader, zip_.LastError());
}

// The same kind of entries as in the test above, but without a comment, so the central directory
// is found and supplies the sizes that the local headers leave at zero.
TEST_F(ZipReaderTest, DataDescriptorsWithoutACommentAreRead) {
  const std::string archive =
      Archive(ZipBuilder()
                  .add({.name = "a.txt", .data = ToBytes("abc"), .dataDescriptor = true})
                  .add({.name = "b.txt", .data = ToBytes("def"), .dataDescriptor = true}));
  ASSERT_TRUE(zip_.Init(archive));
  ASSERT_TRUE(zip_.Unzip(Out()));
  EXPECT_THAT(errors_, IsEmpty());
  EXPECT_EQ(ToBytes("def"), ReadFile(Out("b.txt")));
}

// An archive with no entries is valid, and extracting it doesn't even create the target folder.
TEST_F(ZipReaderTest, EmptyArchiveHasNoEntriesAndWritesNothing) {
  ASSERT_TRUE(zip_.Init(Archive(ZipBuilder())));
  EXPECT_EQ(0, zip_.Count());
  EXPECT_TRUE(zip_.Unzip(Out()));
  EXPECT_FALSE(std::filesystem::exists(Out()));
}

// Three bytes can't hold the 22-byte end record. The message names the path for the missing file
// but not for the one that is too short.
TEST_F(ZipReaderTest, MissingOrTinyArchiveFailsToMap) {
  EXPECT_FALSE(zip_.Init(tmp_ / "missing.zip"));
  WriteFile(tmp_ / "tiny.zip", {1, 2, 3});
  EXPECT_FALSE(zip_.Init(tmp_ / "tiny.zip"));
  EXPECT_THAT(errors_, ElementsAre(Error(-1, std::string(e::kErrorMappingFile) + (tmp_ / "missing.zip")),
                                   Error(-1, e::kErrorMappingFile)));
}

// The reported index is that of the damaged central header, here the second one, and a good first
// entry doesn't save the Init.
TEST_F(ZipReaderTest, BadCentralHeaderFailsInit) {
  const std::string archive =
      Archive(ZipBuilder()
                  .add({.name = "a", .data = ToBytes("a")})
                  .add({.name = "b", .data = ToBytes("b"), .centralSignature = 0x12345678}));
  EXPECT_FALSE(zip_.Init(archive));
  EXPECT_THAT(errors_, ElementsAre(Error(1, e::kInvalidCenterHeader)));
}

// `filter` is the pattern given to Unzip, and `extracted` lists the expected paths in any order,
// since the test sorts them.
struct FilterCase {
  std::string name;
  std::string filter;
  std::vector<std::string> extracted;
};

class ZipFilterTest : public ZipReaderTest, public testing::WithParamInterface<FilterCase> {};

TEST_P(ZipFilterTest, ExtractsTheMatchingEntries) {
  // Names that differ only in case would be one file where names ignore case (Windows).
  ZipBuilder b;
  for (const char* n :
       {"setup.exe", "INSTALL.EXE", "README", "notes.txt", "log7.txt", "b.txt", "sub/x.exe"}) {
    // The content repeats the name, so no entry is empty.
    b.add({.name = n, .data = ToBytes(n)});
  }
  ASSERT_TRUE(zip_.Init(Archive(b)));
  ASSERT_TRUE(zip_.Unzip(Out(), GetParam().filter));
  std::vector<std::string> files;
  // The map is ordered by path, so `files` is already sorted. Folders are left out because `sub/`
  // appears only as the parent of a matching file.
  for (const auto& [path, content] : OutTree()) {
    if (path.back() != '/') files.push_back(path);
  }
  std::vector<std::string> expected = GetParam().extracted;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, files);
}

// Only the exact pattern `*.*` matches names without a dot: `[!s]*.*` still leaves out README. A
// star also crosses folder separators, so `*.exe` takes sub/x.exe. Patterns are matched against
// names with backslashes, which is why `sub\*` finds an entry stored with a forward slash.
INSTANTIATE_TEST_SUITE_P(Patterns, ZipFilterTest,
                         testing::Values(FilterCase{"StarDotStarTakesNamesWithoutADot",
                                                    "*.*",
                                                    {"setup.exe", "INSTALL.EXE", "README", "notes.txt",
                                                     "log7.txt", "b.txt", "sub/x.exe"}},
                                         FilterCase{"CaseSensitive", "*.exe", {"setup.exe", "sub/x.exe"}},
                                         FilterCase{"QuestionMarkIsOneCharacter", "?.txt", {"b.txt"}},
                                         FilterCase{"HashIsOneDigit", "log#.txt", {"log7.txt"}},
                                         FilterCase{"BracketList", "[a-c].txt", {"b.txt"}},
                                         FilterCase{"NegatedBracketList",
                                                    "[!s]*.*",
                                                    {"INSTALL.EXE", "notes.txt", "log7.txt", "b.txt"}},
                                         FilterCase{"BackslashSeparatesFolders", "sub\\*", {"sub/x.exe"}}),
                         [](const auto& info) { return info.param.name; });

// The vector has two elements for three entries: index 0 is false, index 1 is true and index 2 is
// missing, so only the file `1` is written.
TEST_F(ZipReaderTest, SelectionByIndexTreatsMissingIndexesAsFalse) {
  ASSERT_TRUE(zip_.Init(Archive(ZipBuilder()
                                    .add({.name = "0", .data = ToBytes("0")})
                                    .add({.name = "1", .data = ToBytes("1")})
                                    .add({.name = "2", .data = ToBytes("2")}))));
  ASSERT_TRUE(zip_.Unzip(Out(), std::vector<bool>{false, true}));
  EXPECT_EQ((std::map<std::string, Bytes>{{"1", ToBytes("1")}}), OutTree());
}

class UnsafeNameTest : public ZipReaderTest, public testing::WithParamInterface<std::string> {};

// The target lies two levels down so that a name climbing out of it would still land inside the
// temporary folder, where the tree comparison sees it. For example, `../evil` would become
// deep/evil.
TEST_P(UnsafeNameTest, IsRefusedAndTheRestExtracted) {
  const std::string bad = GetParam();
  ASSERT_TRUE(zip_.Init(Archive(ZipBuilder()
                                    .add({.name = bad, .data = ToBytes("evil")})
                                    .add({.name = "good.txt", .data = ToBytes("good")}))));
  ASSERT_TRUE(zip_.Unzip(tmp_ / "deep/out"));
  EXPECT_THAT(errors_, ElementsAre(Error(0, e::kUnsafeFileName)));
  auto everything = Tree(tmp_.path());
  // The archive itself lies in the same temporary folder and is not part of the output.
  everything.erase("a.zip");
  EXPECT_EQ((std::map<std::string, Bytes>{
                {"deep/", {}}, {"deep/out/", {}}, {"deep/out/good.txt", ToBytes("good")}}),
            everything);
  // An absolute name would bypass the temporary folder, so the root is checked separately.
  EXPECT_FALSE(std::filesystem::exists("/evil"));
}

// The explicit length of 14 keeps the bytes behind the embedded zero in the name. `dir/` is
// refused here, where the entry has data, while the empty `docs/` entry of the first test is
// accepted. The cases are numbered because test names allow only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Names, UnsafeNameTest,
                         testing::Values("../evil", "a/../../evil", "..\\evil", "a\\..\\..\\evil", "/evil",
                                         "\\evil", "C:evil", "c:/evil", "",
                                         std::string("ok\0/../../evil", 14), "../", "dir/", "dir/.", "."),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// Links, locks and file times are the platform's own: the Windows counterparts of these
// two are in the Windows adapter's tests.
#ifndef _WIN32
TEST_F(ZipReaderTest, EntryThroughASymbolicLinkIsRefused) {
  std::filesystem::create_directories(tmp_ / "out");
  std::filesystem::create_directories(tmp_ / "elsewhere");
  std::filesystem::create_directory_symlink(tmp_ / "elsewhere", tmp_ / "out/link");
  // The link's target doesn't exist, so writing through it would create target.txt in `elsewhere`,
  // which has to stay empty.
  std::filesystem::create_symlink(tmp_ / "elsewhere/target.txt", tmp_ / "out/file-link");
  ASSERT_TRUE(zip_.Init(Archive(ZipBuilder()
                                    .add({.name = "link/x.txt", .data = ToBytes("x")})
                                    .add({.name = "file-link", .data = ToBytes("y")})
                                    .add({.name = "ok.txt", .data = ToBytes("ok")}))));
  ASSERT_TRUE(zip_.Unzip(Out()));
  EXPECT_THAT(errors_, ElementsAre(Error(0, e::kSymbolicLinkInPath), Error(1, e::kSymbolicLinkInPath)));
  EXPECT_THAT(Tree(tmp_.path() / "elsewhere"), IsEmpty());
  EXPECT_EQ(ToBytes("ok"), ReadFile(Out("ok.txt")));
}

TEST_F(ZipReaderTest, ExistingFilesAreReplacedAndLockedOnesReported) {
  // The old content is longer than the new one, so any bytes left from it would show in the
  // comparison.
  WriteFile(Out("old.txt"), ToBytes("a much longer old content"));
  WriteFile(Out("locked.txt"), ToBytes("keep me"));
  // A folder where a file should go can't be replaced by it and counts as an output error.
  std::filesystem::create_directories(Out("dir.txt"));
  const int fd = open(Out("locked.txt").c_str(), O_RDWR);
  // A flock lock belongs to the open file description, so it also conflicts with a second open in
  // this same process. It has to be held until Unzip returns.
  ASSERT_EQ(0, flock(fd, LOCK_EX));
  ASSERT_TRUE(zip_.Init(Archive(ZipBuilder()
                                    .add({.name = "locked.txt", .data = ToBytes("new")})
                                    .add({.name = "dir.txt", .data = ToBytes("new")})
                                    .add({.name = "old.txt", .data = ToBytes("new")}))));
  ASSERT_TRUE(zip_.Unzip(Out()));
  close(fd);
  EXPECT_THAT(errors_, ElementsAre(Error(0, std::string(e::kErrorMappingFile) + Out("locked.txt")),
                                   Error(1, std::string(e::kErrorMappingFile) + Out("dir.txt"))));
  EXPECT_EQ(ToBytes("keep me"), ReadFile(Out("locked.txt")));
  EXPECT_EQ(ToBytes("new"), ReadFile(Out("old.txt")));
}
#endif

// One damaged entry, which must be named `bad` because the test looks for that file. `name`
// becomes part of the test's name.
struct EntryFailure {
  std::string name;
  ZipItem item;
  std::string error;
  bool extracted;  // the file is still written
};

class ZipEntryFailureTest : public ZipReaderTest, public testing::WithParamInterface<EntryFailure> {};

// The good entry behind the damaged one shows that the run continues, and Unzip still returns
// true.
TEST_P(ZipEntryFailureTest, IsReportedAndTheNextEntryExtracted) {
  ASSERT_TRUE(
      zip_.Init(Archive(ZipBuilder().add(GetParam().item).add({.name = "next.txt", .data = ToBytes("n")}))));
  ASSERT_TRUE(zip_.Unzip(Out()));
  EXPECT_THAT(errors_, ElementsAre(Error(0, GetParam().error)));
  // Extracting the next entry successfully doesn't clear the last error.
  EXPECT_EQ(GetParam().error, zip_.LastError());
  // Only the file's presence is checked, not what it holds.
  EXPECT_EQ(GetParam().extracted, std::filesystem::exists(Out("bad")));
  EXPECT_EQ(ToBytes("n"), ReadFile(Out("next.txt")));
}

// Entries that can't be decoded at all leave no file, while those that fail during or after
// decoding do. A wrong local signature is reported but doesn't stop extraction. The deflated entry
// claiming size 0 also states CRC 0, the CRC of no bytes, so its error can come only from the data
// that is present. The stored entry `abc` claiming 6 bytes carries the CRC of its 3 real bytes and
// therefore fails the check.
INSTANTIATE_TEST_SUITE_P(
    Entries, ZipEntryFailureTest,
    testing::Values(
        EntryFailure{"Encrypted",
                     {.name = "bad", .data = ToBytes("x"), .flags = 1},
                     std::string(e::kEncryptionNotSupported),
                     false},
        EntryFailure{"Reduced",
                     {.name = "bad", .data = ToBytes("x"), .method = 3, .compressed = ToBytes("x")},
                     std::string(e::kUnReduceNotSupported),
                     false},
        EntryFailure{"Imploded",
                     {.name = "bad", .data = ToBytes("x"), .method = 6, .compressed = ToBytes("x")},
                     std::string(e::kCompressionNotSupported),
                     false},
        EntryFailure{"Bzip2",
                     {.name = "bad", .data = ToBytes("x"), .method = 12, .compressed = ToBytes("x")},
                     std::string(e::kCompressionNotSupported),
                     false},
        EntryFailure{"BadLocalSignatureStillExtracted",
                     {.name = "bad", .data = ToBytes("x"), .localSignature = 0},
                     std::string(e::kInvalidSignature),
                     true},
        EntryFailure{"CrcMismatch",
                     {.name = "bad", .data = ToBytes("data"), .crc = 1234},
                     std::string(e::kCrcError),
                     true},
        EntryFailure{
            "BlockType3",
            {.name = "bad", .data = ToBytes("x"), .compressed = DeflateBitWriter().header(true, 3).finish()},
            std::string(e::kErrorInCompressedData),
            true},
        EntryFailure{"StoredLongerThanTheFile",
                     {.name = "bad",
                      .data = ToBytes("abc"),
                      .compressed = DeflateBitWriter().header(true, 0).stored(ToBytes("abcdef")).finish()},
                     std::string(e::kOutStreamOverflow),
                     true},
        EntryFailure{"EmptyEntryWithANonZeroCrc",
                     {.name = "bad", .data = {}, .method = 0, .crc = 0x1234ABCD},
                     std::string(e::kCrcError),
                     true},
        EntryFailure{"DeflatedEntryClaimingSizeZeroWithData",
                     {.name = "bad", .data = ToBytes("not empty"), .crc = 0, .claimedSize = 0},
                     std::string(e::kCrcError),
                     true},
        EntryFailure{
            "StoredDataLongerThanItsStatedSize",
            {.name = "bad", .data = ToBytes("abcdef"), .method = 0, .crc = 0x352441C2, .claimedSize = 3},
            std::string(e::kOutStreamOverflow),
            true},
        EntryFailure{"StoredDataShorterThanItsStatedSize",
                     {.name = "bad", .data = ToBytes("abc"), .method = 0, .claimedSize = 6},
                     std::string(e::kCrcError),
                     true}),
    [](const auto& info) { return info.param.name; });

TEST_F(ZipReaderTest, UnreportedDecoderFailureIsPassedOnAfterReleasingFiles) {
  // The literal `a` gives one byte of output, and the copy that follows reaches further back than
  // that, before the start of the output.
  const Bytes tooFar =
      DeflateBitWriter().header(true, 1).fixedSymbol('a').fixedSymbol(257).fixedDistance(3).finish();
  ASSERT_TRUE(zip_.Init(Archive(ZipBuilder()
                                    .add({.name = "bad", .data = ToBytes("aaaa"), .compressed = tooFar})
                                    .add({.name = "next.txt", .data = ToBytes("n")}))));
  // Unlike the failures in the table above, this one leaves Unzip as an exception and never
  // reaches the error list.
  EXPECT_THROW(zip_.Unzip(Out()), ZipFailure);
  EXPECT_THAT(errors_, IsEmpty());
  // Nothing is held open: the archive can be read again at once.
  EXPECT_TRUE(zip_.Init(tmp_ / "a.zip"));
}

// Entry a brings the total to 1000. Entry b would make it 2000 and is refused without being
// counted, so c ends at exactly 1500, which the limit still allows. The limit is set before Init
// and survives it.
TEST_F(ZipReaderTest, OutputLimitStopsEntriesThatWouldExceedIt) {
  zip_.setOutputLimit(1500);
  ASSERT_TRUE(zip_.Init(Archive(ZipBuilder()
                                    .add({.name = "a", .data = Bytes(1000, 'a')})
                                    .add({.name = "b", .data = Bytes(1000, 'b')})
                                    .add({.name = "c", .data = Bytes(500, 'c')}))));
  ASSERT_TRUE(zip_.Unzip(Out()));
  EXPECT_THAT(errors_, ElementsAre(Error(1, e::kOutputLimitExceeded)));
  EXPECT_TRUE(std::filesystem::exists(Out("c")));
}

TEST_F(ZipReaderTest, ProgressAfterEachBlockWithTheCompressedSize) {
  Bytes data(200000);
  // A fixed formula gives varied bytes that are the same in every run.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * i) >> 7);
  ASSERT_TRUE(zip_.Init(Archive(ZipBuilder().add({.name = "big", .data = data}))));
  std::vector<std::uint32_t> positions;
  // `pos` counts compressed bytes, so the last position must equal the entry's compressed size and
  // not the 200000 bytes written.
  zip_.Progress = [&](std::int32_t idx, std::uint32_t pos, std::uint32_t size) {
    EXPECT_EQ(0, idx);
    EXPECT_EQ(zip_.Entry(0).CompressedSize, size);
    positions.push_back(pos);
  };
  ASSERT_TRUE(zip_.Unzip(Out()));
  ASSERT_FALSE(positions.empty());
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(zip_.Entry(0).CompressedSize, positions.back());
  EXPECT_EQ(data, ReadFile(Out("big")));
}

#ifndef _WIN32
// The DOS time packs the hour into the top 5 bits, the minute into the next 6 and half the seconds
// into the last 5: 0x7B2D gives 15, 25 and 13, and 13 doubled is 26.
TEST_F(ZipReaderTest, FileTimesComeFromTheDosFieldsAsLocalTime) {
  ASSERT_TRUE(zip_.Init(
      Archive(ZipBuilder()
                  .add({.name = "dated", .data = ToBytes("d"), .dosTime = 0x7B2D, .dosDate = 0x5A2F})
                  .add({.name = "undated", .data = ToBytes("u"), .dosTime = 0, .dosDate = 0}))));
  ASSERT_TRUE(zip_.Unzip(Out()));
  const auto mtime = [&](const std::string& name) {
    struct stat st {};
    stat(Out(name).c_str(), &st);
    return st.st_mtime;
  };
  const auto local = [](int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d, tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s;
    // With -1 mktime works out daylight saving itself, so the expected value holds in any time
    // zone.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
  };
  EXPECT_EQ(local(2025, 1, 15, 15, 25, 26), mtime("dated"));  // 0x7B2D: 15:25:26
  // The zero date-time, 1899-12-30, or the earliest time the file system can hold.
  EXPECT_LT(mtime("undated"), local(1902, 1, 1, 0, 0, 0));
}

// Touching a mapped page behind the end of a shortened file raises a signal that would normally
// end the process; here it has to become an ordinary error for the entry.
TEST_F(ZipReaderTest, ArchiveTruncatedWhileMappedIsReportedNotFatal) {
  // Stored blocks of random bytes: the decoder reads the archive's pages one block at a time.
  Bytes data(1 << 20);
  std::uint32_t x = 1;
  // A generator with a fixed start value, whose multiplication wraps at 32 bits; the top byte
  // becomes the data.
  for (auto& b : data) b = static_cast<std::uint8_t>((x = x * 1664525 + 1013904223) >> 24);
  const std::string archive =
      Archive(ZipBuilder()
                  .add({.name = "big", .data = data, .compressed = RawDeflate(data, 0)})
                  .add({.name = "small", .data = ToBytes("s")}));
  ASSERT_TRUE(zip_.Init(archive));
  bool truncated = false;
  zip_.Progress = [&](std::int32_t, std::uint32_t, std::uint32_t) {
    // The archive is cut from inside the first progress call, when the first entry is partly
    // decoded. Only the first 4096 bytes remain, far less than the 1 MiB body.
    if (!truncated) truncated = truncate(archive.c_str(), 4096) == 0;
  };
  EXPECT_FALSE(zip_.Unzip(Out()));  // the second entry's header is gone with the rest
  // Without this check the test could end without having shortened the file at all.
  ASSERT_TRUE(truncated);
  // Later errors may follow, so only the first one is fixed.
  ASSERT_GE(errors_.size(), 1u);
  EXPECT_EQ(Error(0, e::kArchiveChanged), errors_[0]);
}
#endif

}  // namespace
}  // namespace callvane
