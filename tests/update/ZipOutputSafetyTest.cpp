// What extraction does to the file system around the target: links swapped in while it
// runs, hard links, files claiming more than they hold, a full disk.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "update/ZipErrors.h"
#include "update/ZipFixture.h"

namespace callvane {
namespace {

using namespace callvane::test;
using testing::ElementsAre;
using testing::IsEmpty;
namespace e = zip_error;

using ZipOutputSafetyTest = ZipFixture;

TEST_F(ZipOutputSafetyTest, FoldersSwappedForLinksWhileExtractingNeverLeadOutside) {
  // Ten entries per folder, so new folders are opened all through the run.
  constexpr int kFolders = 300;
  ZipBuilder b;
  for (int i = 0; i < kFolders * 10; ++i) {
    b.add({.name = "d" + std::to_string(i / 10) + "/sub/f" + std::to_string(i),
           .data = ToBytes("x"),
           .method = 0});
  }
  ASSERT_TRUE(zip_.Init(Archive(b)));
  const std::string out = tmp_ / "out";
  const std::string outside = tmp_ / "outside";
  std::filesystem::create_directories(out);
  std::filesystem::create_directories(outside + "/sub");

  std::atomic<bool> done{false};
  std::thread racer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int k = 0; !done && std::chrono::steady_clock::now() < deadline; k = (k + 1) % kFolders) {
      const std::string d = out + "/d" + std::to_string(k);
      // A folder not made yet becomes a link for a moment; a made one is moved aside for a
      // link and then put back.
      const bool moved = rename(d.c_str(), (d + ".moved").c_str()) == 0;
      if (symlink(outside.c_str(), d.c_str()) == 0) {
        std::this_thread::yield();
        unlink(d.c_str());
      }
      if (moved) rename((d + ".moved").c_str(), d.c_str());
    }
  });
  bool result = false;
  EXPECT_NO_THROW(result = zip_.Unzip(out));
  done = true;
  racer.join();
  EXPECT_TRUE(result);
  EXPECT_EQ((std::map<std::string, Bytes>{{"sub/", {}}}), Tree(outside));
  for (const auto& error : errors_) {
    EXPECT_THAT(error, testing::AnyOf(testing::EndsWith(std::string(e::kSymbolicLinkInPath)),
                                      testing::EndsWith(std::string(e::kErrorCreatingOutputFolder))));
  }
}

TEST_F(ZipOutputSafetyTest, HardLinkInTheTargetIsReplacedNotWrittenThrough) {
  const std::string outside = tmp_ / "outside.txt";
  WriteFile(outside, ToBytes("outside data"));
  std::filesystem::create_directories(tmp_ / "out");
  ASSERT_EQ(0, link(outside.c_str(), (tmp_ / "out/victim.txt").c_str()));
  ASSERT_TRUE(zip_.Init(Archive(ZipBuilder()
                                    .add({.name = "victim.txt", .data = ToBytes("new")})
                                    .add({.name = "stored.txt", .data = ToBytes("s"), .method = 0}))));
  ASSERT_TRUE(zip_.Unzip(tmp_ / "out"));
  EXPECT_THAT(errors_, IsEmpty());
  EXPECT_EQ(ToBytes("outside data"), ReadFile(outside));
  // Nothing else in the target: no temporary file left behind.
  EXPECT_EQ((std::map<std::string, Bytes>{{"victim.txt", ToBytes("new")}, {"stored.txt", ToBytes("s")}}),
            Tree(tmp_.path() / "out"));
}

TEST_F(ZipOutputSafetyTest, ClaimedSizeTakesNoSpaceAheadOfTheDecodedData) {
  constexpr std::uint32_t kClaimed = 900u << 20;
  const std::string archive =
      Archive(ZipBuilder().add({.name = "huge", .data = ToBytes("hello"), .claimedSize = kClaimed}));
  ASSERT_LT(std::filesystem::file_size(archive), 400u);
  ASSERT_TRUE(zip_.Init(archive));
  ASSERT_TRUE(zip_.Unzip(tmp_ / "out"));
  // The data ends early: the rest reads as zeros, which do not match the stored CRC.
  EXPECT_THAT(errors_, ElementsAre(Error(0, e::kCrcError)));
  struct stat st {};
  ASSERT_EQ(0, stat((tmp_ / "out/huge").c_str(), &st));
  EXPECT_EQ(kClaimed, static_cast<std::uint64_t>(st.st_size));
  EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 1u << 20);
}

TEST_F(ZipOutputSafetyTest, ShortDataZeroFilledToItsStatedSizeKeepsAMatchingCrc) {
  const Bytes full = {'a', 'b', 'c', 0, 0, 0, 0};
  ASSERT_TRUE(zip_.Init(
      Archive(ZipBuilder().add({.name = "padded", .data = full, .compressed = RawDeflate(ToBytes("abc"))}))));
  ASSERT_TRUE(zip_.Unzip(tmp_ / "out"));
  EXPECT_THAT(errors_, IsEmpty());
  EXPECT_EQ(full, ReadFile(tmp_ / "out/padded"));
}

// A small tmpfs for as long as the test runs; mounting needs root, so tests skip without it.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& path) : path_(path) {
    std::filesystem::create_directories(path);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m,mode=0700") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST_F(ZipOutputSafetyTest, FullDiskLeavesNoHalfWrittenFileAndKeepsTheOldOne) {
  SmallFileSystem small(tmp_ / "small");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  std::mt19937 rng(7);
  Bytes big(3 << 20);
  for (auto& b : big) b = static_cast<std::uint8_t>('a' + rng() % 26);
  WriteFile(tmp_ / "small/out/keep.txt", ToBytes("old"));
  ASSERT_TRUE(zip_.Init(Archive(ZipBuilder()
                                    .add({.name = "keep.txt", .data = big})
                                    .add({.name = "fresh.bin", .data = big, .method = 0})
                                    .add({.name = "next.txt", .data = ToBytes("n")}))));
  ASSERT_TRUE(zip_.Unzip(tmp_ / "small/out"));
  EXPECT_THAT(errors_,
              ElementsAre(Error(0, std::string(e::kErrorMappingFile) + (tmp_ / "small/out/keep.txt")),
                          Error(1, std::string(e::kErrorMappingFile) + (tmp_ / "small/out/fresh.bin"))));
  EXPECT_EQ((std::map<std::string, Bytes>{{"keep.txt", ToBytes("old")}, {"next.txt", ToBytes("n")}}),
            Tree(tmp_.path() / "small/out"));
}

}  // namespace
}  // namespace callvane
