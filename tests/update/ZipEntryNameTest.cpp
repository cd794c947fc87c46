// How entry names become UTF-8: by the UTF-8 flag, the Info-ZIP Unicode path field, and the
// host that made the archive.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/posix/PosixMappedFile.h"
#include "platform/posix/PosixOutputFolders.h"
#include "update/ZipTestSupport.h"
#include "update/cZip.h"

namespace callvane {
namespace {

using namespace callvane::test;

// These are values of the ZIP "version made by" field: the high byte is the host system and the
// low byte a version, so 0x031E is host 3 and 0x0014 host 0.
constexpr std::uint16_t kUnix = 0x031E;
constexpr std::uint16_t kDos = 0x0014;
constexpr std::uint16_t kNtfs = 0x0B14;
constexpr std::uint16_t kMacOs = 0x1314;

// An Info-ZIP Unicode path field (0x7075) for `unicode`, tied by CRC to the stored name `of`.
Bytes UnicodePathField(const std::string& unicode, const std::string& of) {
  // The checksum covers the stored name, not the Unicode one, so a reader can tell when an entry
  // was renamed and the field no longer belongs to it.
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(of.data()), static_cast<uInt>(of.size())));
  // The 5 is one version byte plus four CRC bytes; the id and the size itself are not counted. For
  // the 7 bytes of kCafe + "-u" the size is 12.
  const auto size = static_cast<std::uint16_t>(5 + unicode.size());
  // ZIP numbers are stored low byte first, so id 0x7075 is written as 75 70. The final 1 is the
  // field's version.
  Bytes field{0x75, 0x70, static_cast<std::uint8_t>(size & 0xFF), static_cast<std::uint8_t>(size >> 8), 1};
  for (int shift = 0; shift < 32; shift += 8) field.push_back(static_cast<std::uint8_t>(crc >> shift));
  field.insert(field.end(), unicode.begin(), unicode.end());
  return field;
}

struct NameCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  std::string label;
  std::string stored;
  std::uint16_t madeBy;
  std::uint16_t flags;
  Bytes extra;
  std::string expected;
};

class EntryNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(EntryNameTest, DecodesAndExtractsUnderThatName) {
  const NameCase& c = GetParam();
  TempFolder tmp;
  WriteFile(tmp / "a.zip", ZipBuilder()
                               .add({.name = c.stored,
                                     .data = ToBytes("x"),
                                     .flags = c.flags,
                                     .madeBy = c.madeBy,
                                     .extra = c.extra})
                               .build());
  PosixMappedFile files;
  PosixOutputFolders folders;
  cZip zip(files, folders);
  std::vector<std::string> errors;
  // Set before Init so that errors from opening the archive are collected as well as those from
  // extracting.
  zip.Error = [&](std::int32_t, const std::string& text) { errors.push_back(text); };
  ASSERT_TRUE(zip.Init(tmp / "a.zip"));
  EXPECT_EQ(c.expected, zip.Entry(0).FileName);
  ASSERT_TRUE(zip.Unzip(tmp / "out"));
  EXPECT_THAT(errors, testing::IsEmpty());
  // Comparing the whole tree also catches a second file written under another spelling of the
  // name.
  EXPECT_EQ((std::map<std::string, Bytes>{{c.expected, ToBytes("x")}}), Tree(tmp.path() / "out"));
}

const std::string kCafe = "caf\xC3\xA9";  // UTF-8
const std::string kCafeOem = "caf\x82";   // code page 437

// Bytes C3 A9 are one letter in UTF-8 but two characters in code page 437, U+251C and U+2310,
// hence the longer name expected for the DOS host. The "-u" ending appears only in the Unicode
// field, so that result cannot come from decoding the stored bytes. "\x81" and "ber" are separate
// literals because b and e would otherwise be read as further hex digits.
INSTANTIATE_TEST_SUITE_P(
    Names, EntryNameTest,
    testing::Values(NameCase{"UnixHostKeepsUtf8Bytes", kCafe, kUnix, 0, {}, kCafe},
                    NameCase{"MacOsHostKeepsUtf8Bytes", kCafe, kMacOs, 0, {}, kCafe},
                    NameCase{"DosHostIsCodePage437", kCafeOem, kDos, 0, {}, kCafe},
                    NameCase{"NtfsHostIsCodePage437",
                             "\x81"
                             "ber",
                             kNtfs,
                             0,
                             {},
                             "\xC3\xBC"
                             "ber"},
                    // A DOS archiver never wrote UTF-8 without saying so: these are two box characters.
                    NameCase{"DosHostBytesAreCodePage437EvenWhenTheyLookLikeUtf8",
                             kCafe,
                             kDos,
                             0,
                             {},
                             "caf\xE2\x94\x9C\xE2\x8C\x90"},
                    NameCase{
                        "UnixHostBytesThatAreNotUtf8AreReadAsCodePage437", kCafeOem, kUnix, 0, {}, kCafe},
                    NameCase{"Utf8FlagOnADosHost", kCafe, kDos, 0x800, {}, kCafe},
                    NameCase{"UnicodePathFieldGivesTheName", kCafeOem, kDos, 0,
                             UnicodePathField(kCafe + "-u", kCafeOem), kCafe + "-u"},
                    NameCase{"UnicodePathFieldAfterAnotherField", "plain", kUnix, 0,
                             [] {
                               // Id, size 1 and one data byte: the reader must step over these
                               // five bytes by the size to find the Unicode field behind them.
                               Bytes b{0x55, 0x54, 1, 0, 0};  // an extended-timestamp field first
                               const Bytes u = UnicodePathField(kCafe, "plain");
                               b.insert(b.end(), u.begin(), u.end());
                               return b;
                             }(),
                             kCafe},
                    NameCase{"UnicodePathFieldOfAnotherNameIsIgnored", kCafeOem, kDos, 0,
                             UnicodePathField("other", "renamed"), kCafe}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace callvane
