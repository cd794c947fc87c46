/*
 * Checks the inflate decoder, for both Deflate and Deflate64, and the copying of stored data.
 * Streams are written bit by bit with DeflateBitWriter and DynamicHeader, or made by zlib, and
 * then go through Decode, which hands back the result together with the whole output window.
 * Because that window starts out zeroed, the tests can check the status, the count of bytes
 * written and also that nothing was left behind after them. Two tables of named cases drive
 * parameterized tests, loops cover matches of many lengths and distances, and the last part
 * compares the decoder with zlib on sound and on damaged streams.
 */
#include "update/InflateDecoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "update/DeflateBitWriter.h"
#include "update/StoredCopy.h"
#include "update/ZipErrors.h"

namespace callvane {
namespace {

using test::DeflateBitWriter;
using test::DynamicHeader;
using Bytes = std::vector<std::uint8_t>;

// Keeps the window next to the result, because result.written alone would not show stray bytes
// behind the decoded data.
struct Decoded {
  InflateResult result;
  Bytes output;  // the whole output window
};

// Uses a new decoder for each call, so no state passes from one stream to the next. The zero fill
// is what lets callers recognise bytes that were not written.
Decoded Decode(const Bytes& stream, std::size_t outSize, bool deflate64 = false) {
  InflateDecoder decoder;
  Decoded d;
  d.output.assign(outSize, 0);
  d.result = decoder.decode(stream, d.output, deflate64);
  return d;
}

// The term i / 251 breaks up the 256-byte period that i * 7 alone would have: byte 0 is 0, while
// byte 256 is 1792 + 1, which gives 1. A copy from 256 bytes too far away therefore shows. A
// shorter pattern is the beginning of a longer one, so Pattern(3) is also what a match reaching
// back to the start must copy.
Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
  return b;
}

Bytes Repeat(std::uint8_t byte, std::size_t n) {
  return Bytes(n, byte);
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Literal/length lengths: 'a' and 256 get 2 bits, 257 gets 1 bit (a complete code).
std::vector<unsigned> SmallLitLen() {
  // The vector ends at symbol 257, the last one used. The canonical codes that follow from these
  // lengths are 0 for 257, 10 for 'a' and 11 for 256.
  std::vector<unsigned> l(258, 0);
  l['a'] = 2;
  l[256] = 2;
  l[257] = 1;
  return l;
}

// Emits a symbol of SmallLitLen().
void SmallSymbol(DeflateBitWriter& w, unsigned sym) {
  // The codes are worked out anew from the lengths at each call, so they cannot drift from what
  // DynamicHeader wrote for the same table. Only 'a', 256 and 257 may be passed; the other symbols
  // have length 0 and so no code.
  const auto codes = test::CanonicalCodes(SmallLitLen());
  w.code(codes[sym], SmallLitLen()[sym]);
}

struct EdgeCase {
  // Becomes part of the test's name, so it has to be unique in the table and made of letters,
  // digits and underscores only.
  std::string name;
  // A function and not the bytes themselves, so a stream is built when its test runs and not while
  // the tests are being registered.
  std::function<Bytes()> stream;
  std::size_t outSize;
  bool deflate64;
  InflateStatus status;
  std::string_view text;  // for kReported
  Bytes expected;         // whole output window, checked when the decode succeeds
};

std::vector<EdgeCase> EdgeCases() {
  using S = InflateStatus;
  namespace e = zip_error;
  std::vector<EdgeCase> cases;
  cases.push_back(
      {"OneFixedLiteral",
       [] { return DeflateBitWriter().header(true, 1).fixedSymbol('A').fixedSymbol(256).finish(); },
       1,
       false,
       S::kOk,
       {},
       Bytes{'A'}});
  // The output is already full after 'z', and the last block's length fields end exactly with the
  // input. Neither may be taken for an error, since an empty stored block needs no further byte.
  cases.push_back({"FinalEmptyStoredBlockAtEndOfInput",
                   [] {
                     return DeflateBitWriter()
                         .header(false, 1)
                         .fixedSymbol('z')
                         .fixedSymbol(256)
                         .header(true, 0)
                         .stored({})
                         .finish();
                   },
                   1,
                   false,
                   S::kOk,
                   {},
                   Bytes{'z'}});
  // The match overlaps its own output: one 'x' is the whole source, and each copied byte feeds the
  // next. The window holds 1 + 258 = 259 bytes, so the match also ends exactly at its end.
  cases.push_back({"Length258AtDistance1",
                   [] {
                     return DeflateBitWriter()
                         .header(true, 1)
                         .fixedSymbol('x')
                         .fixedSymbol(285)
                         .fixedDistance(0)
                         .fixedSymbol(256)
                         .finish();
                   },
                   259,
                   false,
                   S::kOk,
                   {},
                   Repeat('x', 259)});
  // In Deflate64 symbol 285 means 3 plus the value of 16 extra bits, so zero bits give length 3
  // and the output is 1 + 3 = 4 bytes.
  cases.push_back({"Deflate64Symbol285WithZeroBitsIsLength3",
                   [] {
                     return DeflateBitWriter()
                         .header(true, 1)
                         .fixedSymbol('x')
                         .fixedSymbol(285)
                         .bits(0, 16)
                         .fixedDistance(0)
                         .fixedSymbol(256)
                         .finish();
                   },
                   4,
                   true,
                   S::kOk,
                   {},
                   Repeat('x', 4)});
  // The largest extra value gives 3 + 65535 = 65538, longer than a 16-bit length could hold.
  cases.push_back({"Deflate64Symbol285LongestMatch",
                   [] {
                     return DeflateBitWriter()
                         .header(true, 1)
                         .fixedSymbol('x')
                         .fixedSymbol(285)
                         .bits(0xFFFF, 16)
                         .fixedDistance(0)
                         .fixedSymbol(256)
                         .finish();
                   },
                   1 + 65538,
                   true,
                   S::kOk,
                   {},
                   Repeat('x', 1 + 65538)});
  // A stored block's length field has 16 bits and ends at 65535, so the 65536 bytes of history
  // need two blocks, the second with a single byte. The match then reaches back to the very first
  // byte and copies the first three.
  cases.push_back({"Deflate64Distance65536",
                   [] {
                     const Bytes p = Pattern(65536);
                     DeflateBitWriter w;
                     w.header(false, 0).stored(Bytes(p.begin(), p.begin() + 65535));
                     w.header(false, 0).stored(Bytes(p.begin() + 65535, p.end()));
                     // Length 3, distance symbol 31: 49153 + 16383 = 65536.
                     w.header(true, 1).fixedSymbol(257).fixedDistance(31).bits(16383, 14).fixedSymbol(256);
                     return w.finish();
                   },
                   65539,
                   true,
                   S::kOk,
                   {},
                   Concat(Pattern(65536), Pattern(3))});
  // Plain Deflate ends at distance symbol 29, which reaches 32768. Symbol 30 with zero extra bits
  // means 32769, and the decoder takes it with the Deflate64 flag off as well; 32769 bytes of
  // history make that distance valid.
  cases.push_back({"DistanceSymbol30AcceptedWithoutDeflate64",
                   [] {
                     DeflateBitWriter w;
                     w.header(false, 0).stored(Pattern(32769));
                     w.header(true, 1).fixedSymbol(257).fixedDistance(30).bits(0, 14).fixedSymbol(256);
                     return w.finish();
                   },
                   32772,
                   false,
                   S::kOk,
                   {},
                   Concat(Pattern(32769), Pattern(3))});
  // Code length symbol 16 repeats the previous length, and at the start of the list there is none.
  // Setting sequence writes these symbols in place of the ones that would describe the lengths.
  cases.push_back({"Symbol16FirstHasNoLastLength",
                   [] {
                     DeflateBitWriter w;
                     w.header(true, 2);
                     DynamicHeader h{std::vector<unsigned>(257, 0), {0}};
                     h.sequence = {{16, 0}};
                     h.write(w);
                     return w.finish();
                   },
                   16,
                   false,
                   S::kReported,
                   e::kNoLastLength,
                   {}});
  // Three codes of one bit ask for 3/2 of the code space, so the code that describes the lengths
  // is itself impossible.
  cases.push_back({"ThreeCodeLengthCodesOfLength1",
                   [] {
                     DeflateBitWriter w;
                     w.header(true, 2);
                     DynamicHeader h{SmallLitLen(), {1}};
                     h.codeLengthLengths.assign(19, 0);
                     h.codeLengthLengths[0] = h.codeLengthLengths[1] = h.codeLengthLengths[2] = 1;
                     h.write(w);
                     return w.finish();
                   },
                   16,
                   false,
                   S::kReported,
                   e::kDynamicOverSubscribed,
                   {}});
  // Here the code length code is sound and the lengths can be read; the failure comes when the
  // literal code is built from them, with the same text as above.
  cases.push_back({"ThreeLiteralCodesOfLength1",
                   [] {
                     DeflateBitWriter w;
                     w.header(true, 2);
                     std::vector<unsigned> lit(257, 0);
                     lit['a'] = lit['b'] = lit[256] = 1;
                     DynamicHeader{lit, {1}}.write(w);
                     return w.finish();
                   },
                   16,
                   false,
                   S::kReported,
                   e::kDynamicOverSubscribed,
                   {}});
  // One code of one bit uses only half of the code space. Such an incomplete distance code is
  // accepted, and the stream decodes as 'a' plus a match of 3 at distance 1.
  cases.push_back({"SingleDistanceCodeOfLength1",
                   [] {
                     DeflateBitWriter w;
                     w.header(true, 2);
                     DynamicHeader{SmallLitLen(), {1}}.write(w);
                     SmallSymbol(w, 'a');
                     SmallSymbol(w, 257);  // length 3
                     w.code(0, 1);         // distance symbol 0: 1
                     SmallSymbol(w, 256);
                     return w.finish();
                   },
                   4,
                   false,
                   S::kOk,
                   {},
                   Repeat('a', 4)});
  // The header is the same as in the case before, so the table itself is accepted. The failure
  // comes only when the bits 1 are met, which no distance code covers.
  cases.push_back({"UnusedHalfOfAnIncompleteCode",
                   [] {
                     DeflateBitWriter w;
                     w.header(true, 2);
                     DynamicHeader{SmallLitLen(), {1}}.write(w);
                     SmallSymbol(w, 'a');
                     SmallSymbol(w, 257);
                     w.code(1, 1);  // no distance code starts with 1
                     return w.finish();
                   },
                   4,
                   false,
                   S::kNoMatchingCode,
                   e::kNoMatchingCode,
                   {}});
  // Symbol 18 with the value 127 stands for 11 + 127 = 138 zeros. The first one fits into the 257
  // + 1 lengths that are due, the second runs past them.
  cases.push_back({"RepeatPastTheLastLength",
                   [] {
                     DeflateBitWriter w;
                     w.header(true, 2);
                     DynamicHeader h{std::vector<unsigned>(257, 0), {0}};
                     h.sequence = {{18, 127}, {18, 127}};  // 276 zeros for 258 lengths
                     h.write(w);
                     return w.finish();
                   },
                   16,
                   false,
                   S::kReported,
                   e::kTooManyLengths,
                   {}});
  // The two type bits have a fourth value that the format reserves, and it has to be refused
  // before further bits are read as data.
  cases.push_back({"BlockType3",
                   [] { return DeflateBitWriter().header(true, 3).finish(); },
                   16,
                   false,
                   S::kReported,
                   e::kErrorInCompressedData,
                   {}});
  // Two bytes are left where the length and its complement need four.
  cases.push_back({"StoredWithoutRoomForLen",
                   [] {
                     return DeflateBitWriter().header(true, 0).bytes({5, 0}).finish();
                   },
                   16,
                   false,
                   S::kReported,
                   e::kInStreamDepleted,
                   {}});
  // The complement of 5 would be 0xFFFA. All five data bytes are present, so nothing but the
  // complement check can fail.
  cases.push_back({"StoredNlenNotComplement",
                   [] {
                     return DeflateBitWriter().header(true, 0).bytes({5, 0, 5, 0, 1, 2, 3, 4, 5}).finish();
                   },
                   16,
                   false,
                   S::kReported,
                   e::kInvalidBlockSize,
                   {}});
  // 0xFFF5 is the proper complement of 10, so the header passes and the shortage of data, 3 bytes
  // of 10, is what gets reported.
  cases.push_back({"StoredLongerThanInput",
                   [] {
                     return DeflateBitWriter().header(true, 0).bytes({10, 0, 0xF5, 0xFF, 1, 2, 3}).finish();
                   },
                   16,
                   false,
                   S::kReported,
                   e::kInStreamDepleted,
                   {}});
  // For stored blocks a lack of output room is a reported error with a text of its own, unlike the
  // write past the output that coded blocks give.
  cases.push_back({"StoredLongerThanOutput",
                   [] { return DeflateBitWriter().header(true, 0).stored(Pattern(10)).finish(); },
                   5,
                   false,
                   S::kReported,
                   e::kOutStreamOverflow,
                   {}});
  // Only one byte has been written when the match asks for the one two back.
  cases.push_back({"DistanceBeforeTheStart",
                   [] {
                     return DeflateBitWriter()
                         .header(true, 1)
                         .fixedSymbol('a')
                         .fixedSymbol(257)
                         .fixedDistance(1)  // distance 2
                         .fixedSymbol(256)
                         .finish();
                   },
                   16,
                   false,
                   S::kDistanceTooFar,
                   e::kDistanceTooFar,
                   {}});
  cases.push_back(
      {"LiteralPastTheOutput",
       [] { return DeflateBitWriter().header(true, 1).fixedSymbol('a').fixedSymbol('b').finish(); },
       1,
       false,
       S::kWritePastOutput,
       e::kWritePastOutput,
       {}});
  // One literal and a match of 4 need 5 bytes where 4 are available, so the match is a single byte
  // too long.
  cases.push_back({"MatchPastTheOutput",
                   [] {
                     return DeflateBitWriter()
                         .header(true, 1)
                         .fixedSymbol('a')
                         .fixedSymbol(258)  // length 4
                         .fixedDistance(0)
                         .fixedSymbol(256)
                         .finish();
                   },
                   4,
                   false,
                   S::kWritePastOutput,
                   e::kWritePastOutput,
                   {}});
  // The fixed code has bits for symbol 286, but no length belongs to it; the decoder has to notice
  // this after the symbol itself has decoded properly.
  cases.push_back({"LengthSymbol286",
                   [] { return DeflateBitWriter().header(true, 1).fixedSymbol(286).finish(); },
                   16,
                   false,
                   S::kBadLengthSymbol,
                   e::kBadLengthSymbol,
                   {}});
  // The header and two literals take 3 + 8 + 8 = 19 bits, which leaves 5 padding bits. With the
  // zeros read past the end they make up the end of the block, so the missing symbol goes
  // unnoticed and the last two output bytes stay zero.
  cases.push_back(
      {"InputEndingInsideAFixedBlockReadsZeroBits",
       // Seven zero bits are the end-of-block code.
       [] { return DeflateBitWriter().header(true, 1).fixedSymbol('a').fixedSymbol('b').finish(); },
       4,
       false,
       S::kOk,
       {},
       Bytes{'a', 'b', 0, 0}});
  // The first block is not the last one, so another header is read past the end. Its zero bits
  // mean a stored block that is not final, and the missing length bytes then end the decode.
  cases.push_back({"InputEndingBeforeAStoredBlock",
                   [] { return DeflateBitWriter().header(false, 0).stored({7}).finish(); },
                   4,
                   false,
                   S::kReported,
                   e::kInStreamDepleted,
                   {}});
  // The five-bit count can express up to 257 + 31 = 288 literal/length codes, although the format
  // uses no more than 286. The decoder takes the full range.
  cases.push_back({"Hlit288Accepted",
                   [] {
                     DeflateBitWriter w;
                     w.header(true, 2);
                     auto lit = SmallLitLen();
                     lit.resize(288, 0);
                     DynamicHeader{lit, {1}}.write(w);
                     SmallSymbol(w, 'a');
                     SmallSymbol(w, 256);
                     return w.finish();
                   },
                   1,
                   false,
                   S::kOk,
                   {},
                   Bytes{'a'}});
  return cases;
}

class InflateEdgeCaseTest : public testing::TestWithParam<EdgeCase> {};

TEST_P(InflateEdgeCaseTest, DecodesAsExpected) {
  const EdgeCase& c = GetParam();
  const Decoded d = Decode(c.stream(), c.outSize, c.deflate64);
  EXPECT_EQ(c.status, d.result.status) << d.result.text;
  // A failing case is compared by status and text only, and the expected output is left empty in
  // the table. What a failed decode leaves in the window is the subject of
  // InflateFailureInTheMiddleTest.
  if (c.status != InflateStatus::kOk) {
    EXPECT_EQ(c.text, d.result.text);
    return;
  }
  EXPECT_EQ(c.expected.size(), d.output.size());
  EXPECT_TRUE(c.expected == d.output);
}

INSTANTIATE_TEST_SUITE_P(Streams, InflateEdgeCaseTest, testing::ValuesIn(EdgeCases()),
                         [](const auto& info) { return info.param.name; });

// The same bytes are decoded twice, with 300 bytes of room, so the count alone shows the meaning
// taken: 1 + 258 = 259 or 1 + 3 = 4.
TEST(InflateDecoderTest, Symbol285MeansLength258OnlyWithoutDeflate64) {
  // With Deflate64 the 16 bits after symbol 285 are all zero here (distance code, end of
  // block, padding): length 3, then zero bits past the end decode as distance 1 and the end.
  const Bytes stream = DeflateBitWriter()
                           .header(true, 1)
                           .fixedSymbol('x')
                           .fixedSymbol(285)
                           .fixedDistance(0)
                           .fixedSymbol(256)
                           .finish();
  EXPECT_EQ(259u, Decode(stream, 300).result.written);
  EXPECT_EQ(4u, Decode(stream, 300, true).result.written);
}

TEST(InflateDecoderTest, ProgressAfterEveryBlockCountsBytesTaken) {
  const Bytes stream = DeflateBitWriter()
                           .header(false, 0)
                           .stored({'a', 'b', 'c'})
                           .header(false, 1)
                           .fixedSymbol('d')
                           .fixedSymbol(256)
                           .header(true, 0)
                           .stored({})
                           .finish();
  // A stored block takes 1 + 4 + 3 = 8 bytes. The fixed block has 3 + 8 + 7 = 18 bits and ends
  // inside byte 11. The last header still fits into that byte, and its length fields bring the
  // total to 15.
  ASSERT_EQ(15u, stream.size());
  std::vector<std::uint64_t> positions;
  InflateDecoder decoder;
  Bytes out(4);
  const auto r = decoder.decode(stream, out, false, [&](std::uint64_t pos) { positions.push_back(pos); });
  ASSERT_TRUE(r.ok());
  // A byte that is only partly used counts as taken: the second block ends 2 bits into byte 11 and
  // reports 11.
  EXPECT_EQ((std::vector<std::uint64_t>{8, 11, 15}), positions);
  EXPECT_EQ((Bytes{'a', 'b', 'c', 'd'}), out);
}

// The match gives 3 bytes, so copying 8 at a time can touch 5 beyond them, and those have to be
// zero again at the end.
TEST(InflateDecoderTest, FastMatchCopyLeavesTheRestOfTheOutputZero) {
  // A match far from both ends takes the fast path, which copies 8 bytes at a time.
  DeflateBitWriter w;
  w.header(true, 1);
  const std::string text = "abcdefghijklmnopqrst";
  for (char ch : text) w.fixedSymbol(static_cast<unsigned>(ch));
  // Distance symbol 6 covers 9 to 12 with two extra bits. Going back 9 from position 20 lands on
  // index 11, the letter l, so the match copies "lmn".
  w.fixedSymbol(257).fixedDistance(6).bits(0, 2);  // length 3, distance 9
  w.fixedSymbol(256);
  Bytes stream = w.finish();
  // The spare bytes also keep the end of the input far from the match, which the fast path needs.
  stream.resize(stream.size() + 32, 0xAA);  // bytes after the stream are never read as data
  const Decoded d = Decode(stream, 100);
  ASSERT_TRUE(d.result.ok()) << d.result.text;
  EXPECT_EQ(23u, d.result.written);
  Bytes expected(100, 0);
  const std::string all = text + "lmn";
  std::copy(all.begin(), all.end(), expected.begin());
  EXPECT_TRUE(expected == d.output);
}

// The failing stream goes first on purpose: a decoder that kept part of its state after an error
// would spoil the good stream that follows.
TEST(InflateDecoderTest, DecoderIsReusableAcrossStreams) {
  InflateDecoder decoder;
  Bytes out(1);
  const Bytes bad = DeflateBitWriter().header(true, 3).finish();
  const Bytes good = DeflateBitWriter().header(true, 1).fixedSymbol('q').fixedSymbol(256).finish();
  EXPECT_FALSE(decoder.decode(bad, out, false).ok());
  EXPECT_TRUE(decoder.decode(good, out, false).ok());
  EXPECT_EQ('q', out[0]);
}

// On a short output the copy reports the failure but still fills the room there is, here the first
// 60 of 100 bytes.
TEST(StoredCopyTest, CopiesAndRefusesToWritePastTheOutput) {
  const Bytes in = Pattern(100);
  Bytes out(100);
  EXPECT_TRUE(StoredCopy(in, out).ok());
  EXPECT_TRUE(in == out);
  Bytes small(60);
  const auto r = StoredCopy(in, small);
  EXPECT_EQ(InflateStatus::kWritePastOutput, r.status);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), in.begin()));
}

// ---- Matches and failures far from both ends of the windows (the word-at-a-time path) ----

// A match in the fixed code: length and distance symbols with their extra bits.
void FixedMatch(DeflateBitWriter& w, unsigned length, unsigned distance) {
  // Entry i of the length tables belongs to symbol 257 + i, and entry i of the distance tables to
  // distance symbol i. Length has to lie in 3 to 258 and distance in 1 to 32768: below that the
  // searches would run off the front of the tables, above it the extra bits would not hold the
  // rest.
  static constexpr unsigned kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static constexpr unsigned kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static constexpr unsigned kDistBase[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                           33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                           1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static constexpr unsigned kDistExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  // Searching from the top finds the largest base that fits. Length 20 stops at base 19, index 12,
  // and is written as symbol 269 with the value 1 in two extra bits. Length 258 takes the last
  // entry, symbol 285, which has no extra bits.
  unsigned l = 28;
  while (kLengthBase[l] > length) --l;
  w.fixedSymbol(257 + l).bits(length - kLengthBase[l], kLengthExtra[l]);
  // Distance 701 stops at base 513, index 18, and is written as symbol 18 with 188 in eight extra
  // bits.
  unsigned d = 29;
  while (kDistBase[d] > distance) --d;
  w.fixedDistance(d).bits(distance - kDistBase[d], kDistExtra[d]);
}

// The output a match appends, byte by byte as the format defines it.
void AppendMatch(Bytes& out, std::size_t length, std::size_t distance) {
  // out.size() grows with each byte, so the source moves along and may run into bytes this same
  // match has just added: 1, 2 with length 3 at distance 2 appends 1, 2, 1. The distance must not
  // exceed what out already holds.
  for (std::size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
}

// Literals, one match, more literals: every distance from 1 to 40 and a few far ones, every
// length up to 70 and the longest, with room and input to spare after the match (fast path)
// and with the match as the very last bytes of an output of exactly that size.
TEST(InflateDecoderTest, EveryShortDistanceAndLengthDecodesAsDefined) {
  std::vector<unsigned> distances;
  for (unsigned d = 1; d <= 40; ++d) distances.push_back(d);
  // 63 to 65 lie on both sides of a 64-byte step, and 1200 is the whole prefix, the farthest a
  // match can reach here.
  for (unsigned d : {63u, 64u, 65u, 1000u, 1200u}) distances.push_back(d);
  std::vector<unsigned> lengths;
  for (unsigned l = 3; l <= 70; ++l) lengths.push_back(l);
  for (unsigned l : {100u, 255u, 257u, 258u}) lengths.push_back(l);
  const Bytes prefix = Pattern(1200);
  for (bool matchLast : {false, true}) {
    for (unsigned distance : distances) {
      for (unsigned length : lengths) {
        DeflateBitWriter w;
        w.header(true, 1);
        for (auto b : prefix) w.fixedSymbol(b);
        FixedMatch(w, length, distance);
        Bytes expected = prefix;
        AppendMatch(expected, length, distance);
        // The 60 literals keep the match away from the end of the input. They also show that the
        // decoder resumes at the right bit, since a wrong count of extra bits would garble them.
        if (!matchLast) {
          for (unsigned i = 0; i < 60; ++i) {
            w.fixedSymbol('a' + i % 26);
            expected.push_back(static_cast<std::uint8_t>('a' + i % 26));
          }
        }
        w.fixedSymbol(256);
        // With matchLast the window has no spare byte, so a copy in whole words would run past its
        // end.
        const std::size_t outSize = expected.size() + (matchLast ? 0 : 500);
        const Decoded d = Decode(w.finish(), outSize);
        ASSERT_TRUE(d.result.ok()) << distance << "/" << length << ": " << d.result.text;
        ASSERT_EQ(expected.size(), d.result.written) << distance << "/" << length;
        // Beyond the decoded bytes the window has to be zero, so the expected data is filled up
        // with zeros before the two are compared as a whole.
        expected.resize(outSize, 0);
        ASSERT_TRUE(expected == d.output)
            << "distance " << distance << " length " << length << " last " << matchLast;
      }
    }
  }
}

// Like EdgeCase, but it also fixes how many bytes were written before the failure, and each case
// has hundreds of them.
struct FailureCase {
  std::string name;
  std::function<Bytes()> stream;
  std::size_t outSize;
  bool deflate64;
  InflateStatus status;
  Bytes before;  // the bytes written before the failure; the rest of the output stays zero
};

// Long streams failing in the middle: what was written before stays, nothing after it.
std::vector<FailureCase> FailuresInTheMiddle() {
  using S = InflateStatus;
  const Bytes prefix = Pattern(700);
  // The prefix is captured by value, and the cases below copy this lambda in turn. The streams are
  // built long after this function has returned, when a reference to its locals would no longer be
  // valid.
  const auto literals = [prefix](DeflateBitWriter& w) {
    w.header(true, 1);
    for (auto b : prefix) w.fixedSymbol(b);
  };
  // The literals after the faulty symbol keep the failure away from the end of the input, and a
  // decoder that carried on would leave visible 't' bytes in the window.
  const auto tail = [](DeflateBitWriter& w) {
    for (int i = 0; i < 100; ++i) w.fixedSymbol('t');
    return w.fixedSymbol(256).finish();
  };
  std::vector<FailureCase> cases;
  // 700 bytes are written, so a distance of 701 points just one byte before the start.
  cases.push_back({"DistanceBeforeTheStart",
                   [=] {
                     DeflateBitWriter w;
                     literals(w);
                     FixedMatch(w, 10, 701);
                     return tail(w);
                   },
                   5000, false, S::kDistanceTooFar, prefix});
  cases.push_back({"LengthSymbol287",
                   [=] {
                     DeflateBitWriter w;
                     literals(w);
                     w.fixedSymbol(287);
                     return tail(w);
                   },
                   5000, false, S::kBadLengthSymbol, prefix});
  // The match needs 258 bytes and 257 are free. It has to be refused as a whole: the expected
  // output is the prefix alone, with no part of the match.
  cases.push_back({"MatchOneByteTooLong",
                   [=] {
                     DeflateBitWriter w;
                     literals(w);
                     FixedMatch(w, 258, 5);
                     return tail(w);
                   },
                   700 + 257, false, S::kWritePastOutput, prefix});
  // The same by one byte with the longest Deflate64 match, 65538 bytes where 65537 are free.
  cases.push_back({"Deflate64MatchOneByteTooLong",
                   [=] {
                     DeflateBitWriter w;
                     literals(w);
                     w.fixedSymbol(285).bits(0xFFFF, 16).fixedDistance(2).bits(0, 0);  // 65538 at distance 3
                     return tail(w);
                   },
                   700 + 65537, true, S::kWritePastOutput, prefix});
  // Needs a dynamic block, because the code must have a gap: the single distance code is 0, so a 1
  // matches nothing.
  cases.push_back({"NoDistanceCode",
                   [] {
                     DeflateBitWriter w;
                     w.header(true, 2);
                     DynamicHeader{SmallLitLen(), {1}}.write(w);
                     for (int i = 0; i < 700; ++i) SmallSymbol(w, 'a');
                     SmallSymbol(w, 257);
                     w.code(1, 1);  // no distance code starts with 1
                     for (int i = 0; i < 100; ++i) SmallSymbol(w, 'a');
                     return w.finish();
                   },
                   5000, false, S::kNoMatchingCode, Repeat('a', 700)});
  return cases;
}

class InflateFailureInTheMiddleTest : public testing::TestWithParam<FailureCase> {};

TEST_P(InflateFailureInTheMiddleTest, KeepsWhatWasWrittenAndNothingMore) {
  const FailureCase& c = GetParam();
  const Decoded d = Decode(c.stream(), c.outSize, c.deflate64);
  EXPECT_EQ(c.status, d.result.status) << d.result.text;
  // The count must stop at the last byte before the failure, and the comparison of the zero-filled
  // window below shows that nothing was written behind it.
  EXPECT_EQ(c.before.size(), d.result.written);
  Bytes expected = c.before;
  expected.resize(c.outSize, 0);
  EXPECT_TRUE(expected == d.output);
}

INSTANTIATE_TEST_SUITE_P(Streams, InflateFailureInTheMiddleTest, testing::ValuesIn(FailuresInTheMiddle()),
                         [](const auto& info) { return info.param.name; });

// Deflate64's longest match, at short and long distances, with room to spare, exactly
// enough room, and in the middle of a stream.
TEST(InflateDecoderTest, Deflate64LongestMatchAtEveryShortDistance) {
  // 300 bytes of history are enough for the largest distance in the list, 250.
  const Bytes prefix = Pattern(300);
  for (unsigned distance : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 16u, 17u, 31u, 250u}) {
    // Spare room of 0, 1 and 31 bytes puts the end of the second match at or close to the end of
    // the window; 4000 leaves plenty.
    for (std::size_t spare : {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{4000}}) {
      DeflateBitWriter w;
      w.header(true, 1);
      for (auto b : prefix) w.fixedSymbol(b);
      Bytes expected = prefix;
      // The first match ends in the middle of the output and the second at its end, so both
      // situations occur in each stream. The total is 300 + 2 * 65538 = 131376 bytes.
      for (int repeat = 0; repeat < 2; ++repeat) {
        // Length 3 + 0xFFFF; distance symbol and extra bits as in the fixed code.
        w.fixedSymbol(285).bits(0xFFFF, 16);
        // Searches upwards and stops at the last base that does not exceed the distance: 250 gives
        // index 15 with base 193 and the value 57 in six extra bits. The tables end at base 257,
        // which is enough for the distances used here.
        unsigned d = 0;
        static constexpr unsigned kBase[] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257};
        static constexpr unsigned kExtra[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7};
        while (d + 1 < std::size(kBase) && kBase[d + 1] <= distance) ++d;
        w.fixedDistance(d).bits(distance - kBase[d], kExtra[d]);
        AppendMatch(expected, 65538, distance);
      }
      w.fixedSymbol(256);
      const Decoded dec = Decode(w.finish(), expected.size() + spare, true);
      ASSERT_TRUE(dec.result.ok()) << distance << "/" << spare << ": " << dec.result.text;
      ASSERT_EQ(expected.size(), dec.result.written);
      expected.resize(expected.size() + spare, 0);
      ASSERT_TRUE(expected == dec.output) << "distance " << distance << " spare " << spare;
    }
  }
}

// ---- Differential test against zlib ----

Bytes ZlibDeflate(const Bytes& data, int level, int strategy, int memLevel) {
  z_stream s{};
  // Negative window bits make zlib write raw deflate data without header and checksum, which is
  // what the decoder reads; 15 is the full window of 32 KB.
  EXPECT_EQ(Z_OK, deflateInit2(&s, level, Z_DEFLATED, -15, memLevel, strategy));
  // The bound guarantees enough room for everything, so a single call with Z_FINISH has to reach
  // the end of the stream.
  Bytes out(deflateBound(&s, data.size()) + 16);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&s, Z_FINISH));
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// What zlib made of a stream. A decode that failed keeps its code, message and partial output, so
// that the two decoders can still be compared.
struct ZlibInflated {
  int code;
  std::string message;
  bool inputUsedUp;
  Bytes output;  // the bytes zlib produced
};

ZlibInflated ZlibInflate(const Bytes& stream, std::size_t outSize) {
  z_stream s{};
  inflateInit2(&s, -15);
  ZlibInflated r;
  r.output.assign(outSize, 0);
  s.next_in = const_cast<Bytef*>(stream.data());
  s.avail_in = static_cast<uInt>(stream.size());
  s.next_out = r.output.data();
  s.avail_out = static_cast<uInt>(outSize);
  // With Z_FINISH one call decodes as far as it can. It gives Z_STREAM_END for a complete stream
  // and Z_BUF_ERROR when input or output ran out; inputUsedUp helps to tell these two apart.
  r.code = inflate(&s, Z_FINISH);
  r.message = s.msg ? s.msg : "";
  r.inputUsedUp = s.avail_in == 0;
  // Cut to the bytes produced, so that its size can be held against the decoder's written count.
  r.output.resize(s.total_out);
  inflateEnd(&s);
  return r;
}

Bytes TextLike(std::size_t n, std::mt19937& rng) {
  static const char* kWords[] = {"the ",  "call ",   "sign ", "QRZ ",      "lookup ", "station ", "grid ",
                                 "FN31 ", "K1ABC ",  "73\n",  "Logger32 ", "county ", "<name>",   "</name>\n",
                                 "IOTA ", "EU-005 ", "qsl ",  "via ",      "bureau ", "\t",       "0123 "};
  Bytes b;
  // The last word may run past n before the resize cuts it off, so a little extra room is
  // reserved.
  b.reserve(n + 16);
  while (b.size() < n) {
    const char* w = kWords[rng() % std::size(kWords)];
    while (*w != 0) b.push_back(static_cast<std::uint8_t>(*w++));
  }
  b.resize(n);
  return b;
}

Bytes MakeInput(unsigned kind, std::size_t n, std::mt19937& rng) {
  Bytes b(n);
  // Callers pass their running case number, so the five kinds of data take turns.
  switch (kind % 5) {
    case 0:
      for (auto& x : b) x = static_cast<std::uint8_t>(rng());
      return b;
    case 1:
      return TextLike(n, rng);
    case 2:  // short runs of few symbols: long matches at short distances
      for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>("ab\0"[(i / (1 + rng() % 40)) % 3]);
      return b;
    case 3:  // skewed byte distribution: long Huffman codes
      for (auto& x : b)
        x = static_cast<std::uint8_t>(std::min<unsigned>(255, std::geometric_distribution<>(0.08)(rng)));
      return b;
    default: {  // text with far repeats
      // The + 1 keeps the text from being empty, since its size is the divisor below. Stepping
      // through it by 13 starts over after at most t.size() bytes, about a third of n, which gives
      // matches at that distance.
      Bytes t = TextLike(n / 3 + 1, rng);
      for (std::size_t i = 0; i < n; ++i) b[i] = t[(i * 13) % t.size()];
      return b;
    }
  }
}

// zlib refuses these, the decoder accepts them, as the reader always did.
bool LenientAboutThis(const ZlibInflated& z) {
  if (z.code == Z_BUF_ERROR && z.inputUsedUp) return true;  // input ended: we read zero bits
  // These are zlib's own messages and have to match word for word. They cover incomplete codes,
  // more than 286 literal codes and the distance symbols 30 and 31, among others. An error that is
  // not listed, such as a distance reaching too far back, must make the decoder fail as well.
  for (const char* m : {"invalid code lengths set", "invalid literal/lengths set", "invalid distances set",
                        "too many length or distance symbols", "invalid distance code"}) {
    if (z.message == m) return true;
  }
  return false;
}

void ExpectSameAsZlib(const Bytes& stream, std::size_t outSize, const std::string& what) {
  const ZlibInflated z = ZlibInflate(stream, outSize);
  const Decoded ours = Decode(stream, outSize);
  // On damaged data the two may stop at different points, so only the bytes that both produced are
  // compared.
  const std::size_t common = std::min(z.output.size(), ours.result.written);
  ASSERT_TRUE(std::equal(z.output.begin(), z.output.begin() + static_cast<std::ptrdiff_t>(common),
                         ours.output.begin()))
      << what;
  // Where zlib succeeds, the decoder has to succeed with the same length. Where only the decoder
  // succeeds, the reason must be one of the tolerated ones. When both fail, equal bytes up to the
  // earlier stop are enough. A failed ASSERT leaves only this function, and the caller's loop goes
  // on.
  if (z.code == Z_STREAM_END) {
    ASSERT_TRUE(ours.result.ok()) << what << ": " << ours.result.text;
    ASSERT_EQ(z.output.size(), ours.result.written) << what;
  } else if (ours.result.ok()) {
    ASSERT_TRUE(LenientAboutThis(z)) << what << ": zlib says " << z.code << " " << z.message;
  }
}

TEST(InflateZlibDifferentialTest, CompressedStreamsDecodeToTheSameBytes) {
  // The fixed seed makes each run produce the same cases, so a reported case number can be looked
  // at again.
  std::mt19937 rng(6);
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (int i = 0; i < 1500; ++i) {
    // Every tenth input may reach 300000 bytes, well past the 32 KB window and long enough for
    // several blocks; the others stay small to keep the test quick.
    const std::size_t n = (i % 10 == 0) ? rng() % 300000 : rng() % 5000;
    const Bytes data = MakeInput(static_cast<unsigned>(i), n, rng);
    const int level = static_cast<int>(rng() % 10);
    const int strategy = strategies[rng() % 5];
    // The choices of level, strategy and memory level vary the block types and sizes: level 0
    // gives stored blocks, Z_FIXED the fixed code, and a low memory level shorter blocks.
    const Bytes stream = ZlibDeflate(data, level, strategy, 1 + static_cast<int>(rng() % 9));
    // The window is exactly as large as the data, so the ends of the streams are decoded with no
    // room to spare.
    const Decoded ours = Decode(stream, data.size());
    ASSERT_TRUE(ours.result.ok()) << "case " << i << ": " << ours.result.text;
    ASSERT_EQ(data.size(), ours.result.written) << "case " << i;
    ASSERT_TRUE(data == ours.output) << "case " << i << " level " << level << " strategy " << strategy;
  }
}

TEST(InflateZlibDifferentialTest, DamagedStreamsGiveTheSameBytesOrBothFail) {
  std::mt19937 rng(66);
  for (int i = 0; i < 3000; ++i) {
    const Bytes data = MakeInput(static_cast<unsigned>(i), rng() % 3000, rng);
    Bytes stream =
        ZlibDeflate(data, static_cast<int>(rng() % 10), i % 3 == 0 ? Z_FIXED : Z_DEFAULT_STRATEGY, 8);
    // The checks for an empty stream keep its size from becoming a zero divisor in the remainders
    // below.
    switch (rng() % 4) {
      case 0:  // a few flipped bits
        for (unsigned k = 0, flips = 1 + rng() % 3; k < flips && !stream.empty(); ++k) {
          stream[rng() % stream.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        }
        break;
      case 1:  // truncated
        // The remainder is smaller than the size, so at least one byte is cut off.
        stream.resize(stream.empty() ? 0 : rng() % stream.size());
        break;
      case 2:  // a byte overwritten
        if (!stream.empty()) stream[rng() % stream.size()] = static_cast<std::uint8_t>(rng());
        break;
      default:  // random bytes behind a plausible first byte
        for (auto& b : stream) b = static_cast<std::uint8_t>(rng());
        break;
    }
    // About half of the cases get exactly the original size and the rest up to 3999 bytes more.
    // Damage that makes the output longer is therefore met both by the end of the window and by
    // free room.
    const std::size_t outSize = data.size() + (rng() % 2 ? 0 : rng() % 4000);
    ExpectSameAsZlib(stream, outSize, "case " + std::to_string(i));
  }
}

}  // namespace
}  // namespace callvane
