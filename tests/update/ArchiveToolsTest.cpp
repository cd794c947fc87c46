// Archives made by other tools extract to the same bytes as those tools extract them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "platform/posix/PosixMappedFile.h"
#include "platform/posix/PosixOutputFolders.h"
#include "update/ZipTestSupport.h"
#include "update/cZip.h"

namespace callvane {
namespace {

using namespace callvane::test;

// Builds one source tree, which the tests pack with another tool; they then compare what cZip
// extracts with what that tool or unzip extracts. methods_ collects the compression methods met,
// so a test can prove that its archive really held the kind of entry it is meant to cover.
class ArchiveToolsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The fixed seed gives the same files on every run, so a failure can be repeated.
    std::mt19937 rng(42);
    Bytes random(150000), text, runs;
    // Random bytes hardly compress, while the word list below compresses well, so the packers meet
    // both extremes.
    for (auto& b : random) b = static_cast<std::uint8_t>(rng());
    const std::string words[] = {"call ", "sign ", "K1ABC ", "grid FN31 ", "73\n", "QSL via bureau "};
    while (text.size() < 400000) {
      const std::string& w = words[rng() % 6];
      text.insert(text.end(), w.begin(), w.end());
    }
    // Far repeats exercise distances beyond 32 KB, which only Deflate64 can reach.
    Bytes block(40000);
    // Values 0 to 6 repeat often at short range too. The whole block recurs at a distance of
    // 40000, above the 32768 limit of plain Deflate and below the 65536 of Deflate64.
    for (auto& b : block) b = static_cast<std::uint8_t>(rng() % 7);
    for (int i = 0; i < 8; ++i) runs.insert(runs.end(), block.begin(), block.end());
    WriteFile(tmp_ / "src/text.txt", text);
    WriteFile(tmp_ / "src/random.bin", random);
    WriteFile(tmp_ / "src/sub/deeper/runs.dat", runs);
    WriteFile(tmp_ / "src/sub/empty", {});
    WriteFile(tmp_ / "src/with space.txt", ToBytes("spaced"));
    std::filesystem::create_directories(tmp_ / "src/emptydir");
  }

  // Extracts with cZip into `out` and expects no events.
  void Extract(const std::string& archive, const std::string& out) {
    PosixMappedFile files;
    PosixOutputFolders folders;
    cZip zip(files, folders);
    std::vector<std::string> errors;
    zip.Error = [&](std::int32_t idx, const std::string& text) {
      errors.push_back(std::to_string(idx) + text);
    };
    // A failed ASSERT leaves only this helper; the calling test goes on to its own comparison.
    ASSERT_TRUE(zip.Init(archive));
    ASSERT_TRUE(zip.Unzip(out));
    EXPECT_THAT(errors, testing::IsEmpty());
    // The set keeps growing over several calls in one test.
    for (std::int32_t i = 0; i < zip.Count(); ++i) methods_.insert(zip.Entry(i).Method);
  }

  TempFolder tmp_;
  std::set<int> methods_;
};

TEST_F(ArchiveToolsTest, InfoZipArchivesExtractLikeUnzip) {
  if (!HaveTool("zip") || !HaveTool("unzip")) GTEST_SKIP() << "zip/unzip not installed";
  // Level 0 stores the files as they are; the others compress with rising effort.
  for (const std::string level : {"-0", "-1", "-6", "-9"}) {
    SCOPED_TRACE(level);
    const std::string archive = tmp_ / ("infozip" + level + ".zip");
    // Packing from inside src keeps the entry names relative to it, so the extracted trees line
    // up.
    ASSERT_TRUE(RunQuietly("cd '" + (tmp_ / "src") + "' && zip -q -r " + level + " '" + archive + "' ."));
    ASSERT_TRUE(RunQuietly("unzip -q -o '" + archive + "' -d '" + (tmp_ / ("unzip" + level)) + "'"));
    Extract(archive, tmp_ / ("ours" + level));
    const auto expected = Tree(tmp_.path() / ("unzip" + level));
    // Five files and the folders sub, sub/deeper and emptydir. The count also keeps two empty
    // trees from passing as equal.
    EXPECT_EQ(8u, expected.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing the contents of whole files.
    EXPECT_TRUE(expected == Tree(tmp_.path() / ("ours" + level)));
  }
}

TEST_F(ArchiveToolsTest, InfoZipNamesFromUnixKeepTheirBytes) {
  if (!HaveTool("zip")) GTEST_SKIP() << "zip not installed";
  // The bytes C3 A9 are an accented e in UTF-8.
  const std::string cafe = "caf\xC3\xA9.txt";
  const std::string archive = tmp_ / "names.zip";
  WriteFile(tmp_ / ("names/" + cafe), ToBytes("accent"));
  WriteFile(tmp_ / "names/plain.txt", ToBytes("plain"));
  // The locale can change how zip records a name that is not ASCII, yet the extracted name must
  // have the same bytes either way.
  for (const std::string locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    // zip adds to an archive that already exists, so entries from the first locale would otherwise
    // remain.
    std::filesystem::remove(archive);
    ASSERT_TRUE(
        RunQuietly("cd '" + (tmp_ / "names") + "' && LC_ALL=" + locale + " zip -q -r '" + archive + "' ."));
    const std::string out = tmp_ / ("out-" + locale);
    Extract(archive, out);
    EXPECT_EQ((std::map<std::string, Bytes>{{cafe, ToBytes("accent")}, {"plain.txt", ToBytes("plain")}}),
              Tree(out));
  }
}

TEST_F(ArchiveToolsTest, PythonZipfileArchivesWithACommentExtractLikeUnzip) {
  if (!HaveTool("python3") || !HaveTool("unzip")) GTEST_SKIP() << "python3/unzip not installed";
  const std::string archive = tmp_ / "python.zip";
  WriteFile(tmp_ / "make.py", ToBytes(R"(import os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, 'w') as z:
    z.comment = b'made by zipfile'
    for root, dirs, files in os.walk(src):
        for d in dirs:
            p = os.path.join(root, d)
            z.write(p, os.path.relpath(p, src))
        for i, f in enumerate(files):
            p = os.path.join(root, f)
            method = zipfile.ZIP_STORED if i % 2 else zipfile.ZIP_DEFLATED
            z.write(p, os.path.relpath(p, src), compress_type=method, compresslevel=9)
    z.writestr('caf\u00e9.txt', 'utf-8 name', compress_type=zipfile.ZIP_DEFLATED)
)"));
  ASSERT_TRUE(RunQuietly("python3 '" + (tmp_ / "make.py") + "' '" + (tmp_ / "src") + "' '" + archive + "'"));
  ASSERT_TRUE(RunQuietly("unzip -q -o '" + archive + "' -d '" + (tmp_ / "unzip") + "'"));
  Extract(archive, tmp_ / "ours");
  // 0 is stored and 8 is Deflate. The three files at the top of src are enough to give both, in
  // whatever order os.walk lists them.
  EXPECT_EQ((std::set<int>{0, 8}), methods_);
  const auto expected = Tree(tmp_.path() / "unzip");
  // Makes sure that unzip itself produced the UTF-8 name, so the comparison below really covers
  // it.
  EXPECT_EQ(1u, expected.count("caf\xC3\xA9.txt"));
  EXPECT_TRUE(expected == Tree(tmp_.path() / "ours"));
}

TEST_F(ArchiveToolsTest, SevenZipDeflate64ArchivesExtractLikeSevenZipAndUnzip) {
  if (!HaveTool("7z") || !HaveTool("unzip")) GTEST_SKIP() << "7z/unzip not installed";
  const std::string archive = tmp_ / "deflate64.zip";
  ASSERT_TRUE(
      RunQuietly("cd '" + (tmp_ / "src") + "' && 7z a -tzip -mm=Deflate64 -mx=9 '" + archive + "' ."));
  // 7z takes the folder joined to -o without a space, so the quotes enclose the whole option.
  ASSERT_TRUE(RunQuietly("7z x -y '-o" + (tmp_ / "7z") + "' '" + archive + "'"));
  ASSERT_TRUE(RunQuietly("unzip -q -o '" + archive + "' -d '" + (tmp_ / "unzip") + "'"));
  Extract(archive, tmp_ / "ours");
  // Method 9 is Deflate64. Only its presence is checked, because 7z may use other methods for some
  // entries, such as folders and empty files.
  EXPECT_TRUE(methods_.count(9));
  const auto expected = Tree(tmp_.path() / "7z");
  // Checks the reference against the source file first, so that agreement between the tools means
  // correct bytes for the far repeats.
  EXPECT_EQ(expected.at("sub/deeper/runs.dat"), ReadFile(tmp_ / "src/sub/deeper/runs.dat"));
  EXPECT_TRUE(expected == Tree(tmp_.path() / "ours"));
  EXPECT_TRUE(expected == Tree(tmp_.path() / "unzip"));
}

}  // namespace
}  // namespace callvane
