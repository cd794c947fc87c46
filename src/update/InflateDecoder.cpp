#include "update/InflateDecoder.h"

#include <array>
#include <bit>
#include <cstring>

#include "update/InflateDecoderCopy.h"
#include "update/InflateDecoderTables.h"
#include "update/ZipErrors.h"

namespace callvane {
namespace {

using namespace inflate;  // NOLINT: the decoder's own internals

constexpr std::array<std::uint8_t, kCodeLenSymbols> kCodeLenOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                     11, 4,  12, 3, 13, 2, 14, 1, 15};

inline std::uint64_t LoadLittle64(const std::uint8_t* p) {
  std::uint64_t v = Load8(p);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline std::uint64_t LowBits(std::uint64_t v, unsigned n) {
  return v & ((std::uint64_t{1} << n) - 1);
}

// The bit reader and output cursor of one decode.
// `ip` may run past the end of the input: those bytes read as zero, as they always did.
struct Cursor {
  const std::uint8_t* in;
  std::uint64_t inSize;
  std::uint64_t ip = 0;  // next input byte to load
  std::uint64_t bb = 0;  // pending bits, first at bit 0; bits above bc are stream bits or zero
  unsigned bc = 0;       // number of pending bits
  std::uint8_t* outStart;
  std::uint8_t* out;
  std::uint8_t* outEnd;

  // At least 56 bits pending; zeros past the end of the input.
  void refill() {
    if (ip < inSize && inSize - ip >= 8) [[likely]] {
      bb |= LoadLittle64(in + ip) << bc;
      ip += (63 - bc) >> 3;
      bc |= 56;
    } else {
      refillSlow();
    }
  }
  void refillSlow() {
    while (bc < 56) {
      const std::uint64_t byte = ip < inSize ? in[ip] : 0;
      bb |= byte << bc;
      ++ip;
      bc += 8;
    }
  }
  std::uint32_t take(unsigned n) {
    const auto v = static_cast<std::uint32_t>(LowBits(bb, n));
    bb >>= n;
    bc -= n;
    return v;
  }
  void drop(unsigned n) {
    bb >>= n;
    bc -= n;
  }
  // Takes an entry's bits and returns its value plus its extra bits.
  std::uint32_t takeEntry(std::uint32_t e) {
    const std::uint64_t saved = bb;
    drop(BitsOf(e));
    return ValueOf(e) + static_cast<std::uint32_t>(LowBits(saved, BitsOf(e)) >> CodeBitsOf(e));
  }
  // Bytes taken so far; a partly used byte counts as taken.
  std::uint64_t position() const { return ip - bc / 8; }
};

// The entry for the next code; a subtable hop takes the root bits on the way.
inline std::uint32_t Lookup(const std::uint32_t* table, unsigned rootBits, Cursor& c) {
  std::uint32_t e = table[LowBits(c.bb, rootBits)];
  if (e & kSubtable) [[unlikely]] {
    c.drop(BitsOf(e));
    e = table[ValueOf(e) + LowBits(c.bb, CodeBitsOf(e))];
  }
  return e;
}

InflateResult Failure(InflateStatus status, const Cursor& c) {
  InflateResult r;
  r.status = status;
  r.written = static_cast<std::size_t>(c.out - c.outStart);
  switch (status) {
    case InflateStatus::kNoMatchingCode:
      r.text = zip_error::kNoMatchingCode;
      break;
    case InflateStatus::kBadLengthSymbol:
      r.text = zip_error::kBadLengthSymbol;
      break;
    case InflateStatus::kDistanceTooFar:
      r.text = zip_error::kDistanceTooFar;
      break;
    case InflateStatus::kWritePastOutput:
      r.text = zip_error::kWritePastOutput;
      break;
    default:
      break;
  }
  return r;
}

InflateResult Reported(std::string_view text, const Cursor& c) {
  InflateResult r;
  r.status = InflateStatus::kReported;
  r.written = static_cast<std::size_t>(c.out - c.outStart);
  r.text = text;
  return r;
}

// The failure an exceptional entry that is not a subtable pointer stands for, or kOk for
// the end of the block.
InflateStatus ExceptionalStatus(std::uint32_t e) {
  switch (ValueOf(e)) {
    case kEndOfBlock:
      return InflateStatus::kOk;
    case kNoCode:
      return InflateStatus::kNoMatchingCode;
    default:
      return InflateStatus::kBadLengthSymbol;
  }
}

// The root index of the code after a literal, from the bits before the literal's code: its
// entry holds the start and width of that index as a bit-field extract wants them.
template <bool kBmi>
[[gnu::always_inline]] inline std::uint64_t NextIndex(std::uint64_t saved, std::uint32_t literal) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if constexpr (kBmi) {
    std::uint64_t index;
    __asm__("bextr %2, %1, %0" : "=r"(index) : "r"(saved), "r"(std::uint64_t{literal}) : "cc");
    return index;
  }
#endif
  return (saved >> (literal & 63)) & ((1u << kLitLenRootBits) - 1);
}

// How the fast loop ended: kOk at the end of the block, kReported when it came near the end
// of the input or output (the careful loop goes on from there), or a failure.
constexpr InflateStatus kNearTheEnd = InflateStatus::kReported;

// Bytes past `ip` a pass of the fast loop may load, and bytes past `out` it may write
// (two literals, the longest Deflate match and its copy's overshoot).
constexpr std::uint64_t kFastInputMargin = 24;
constexpr std::size_t kFastOutputMargin = 2 + 258 + kCopyOvershoot;

// Huffman-coded symbols while at least kFastInputMargin input bytes and kFastOutputMargin
// output bytes remain: the bounds are checked once per pass, a pass decoding up to three
// literals or up to two literals and a match from one refill of the bit buffer.
//
// Bit budget: a refill leaves at least 56 bits counted in `bc` and 64 stream bits in `bb`
// (the ones above the count are the next bytes' bits, loaded again by the next refill).
// The next literal/length entry is looked up as soon as the bits before it are taken; its
// 11 index bits are always among the 64. Three literals take at most 33 bits; two literals and
// a length at most 22 + 31 (Deflate64, through a subtable); then the distance entry is looked
// up at once and the buffer refilled unless enough counted bits remain for the distance (at most
// 22 bits from the root table, 29 through a subtable) and 10 more, as the entry after the
// match is looked up before the next refill.
//
// `bc` holds the count in its low 8 bits only: whole entries are subtracted from it.
template <bool kDeflate64, bool kBmi>
[[gnu::always_inline]] inline InflateStatus FastLoop(Cursor& c, const std::uint32_t* lit,
                                                     const std::uint32_t* dist) {
  if (c.inSize < kFastInputMargin || c.ip >= c.inSize - kFastInputMargin ||
      c.outEnd - c.out <= static_cast<std::ptrdiff_t>(kFastOutputMargin)) {
    return kNearTheEnd;
  }
  const std::uint8_t* const inFastEnd = c.in + (c.inSize - kFastInputMargin);
  std::uint8_t* const outStart = c.outStart;
  std::uint8_t* const outEnd = c.outEnd;
  std::uint8_t* const outFastEnd = outEnd - kFastOutputMargin;
  std::uint64_t bb = c.bb;
  const std::uint8_t* ip = c.in + c.ip;
  std::uint32_t bc = c.bc;
  std::uint8_t* out = c.out;

  const auto refill = [&] {
    bb |= LoadLittle64(ip) << (bc & 63);
    ip += 7 - ((bc >> 3) & 7);
    bc |= 56;
  };
  const auto consume = [&](std::uint32_t e) {
    bb >>= e & 63;
    bc -= e;
  };
  const auto extra = [](std::uint64_t saved, std::uint32_t e) {
    // Bits 13-15 are clear in length and distance entries, so this is the code's length.
    return static_cast<std::uint32_t>(LowBits(saved, e & 63) >> ((e >> 8) & 63));
  };
  const auto stop = [&](InflateStatus status) {
    c.bb = bb;
    c.ip = static_cast<std::uint64_t>(ip - c.in);
    c.bc = bc & 63;
    c.out = out;
    return status;
  };
  constexpr std::uint64_t kLitMask = (1u << kLitLenRootBits) - 1;
  constexpr std::uint64_t kDistMask = (1u << kDistRootBits) - 1;

  refill();
  std::uint32_t entry = lit[bb & kLitMask];
  do {
    std::uint64_t saved = bb;
    consume(entry);
    if (entry & kLiteral) {
      // Each next entry is found from the bits before the literal's and the literal's entry,
      // not waiting for the shift.
      out[0] = static_cast<std::uint8_t>(LiteralOf(entry));
      const std::uint32_t second = lit[NextIndex<kBmi>(saved, entry)];
      if (second & kLiteral) {
        saved = bb;
        consume(second);
        out[1] = static_cast<std::uint8_t>(LiteralOf(second));
        const std::uint32_t third = lit[NextIndex<kBmi>(saved, second)];
        if (third & kLiteral) {
          saved = bb;
          consume(third);
          out[2] = static_cast<std::uint8_t>(LiteralOf(third));
          out += 3;
          entry = lit[NextIndex<kBmi>(saved, third)];
          refill();
          continue;
        }
        out += 2;
        entry = third;
      } else {
        out += 1;
        entry = second;
      }
      saved = bb;
      consume(entry);
    }
    if (entry & kExceptional) [[unlikely]] {
      if (entry & kSubtable) {
        entry = lit[ValueOf(entry) + LowBits(bb, CodeBitsOf(entry))];
        saved = bb;
        consume(entry);
        if (entry & kLiteral) {
          *out++ = static_cast<std::uint8_t>(LiteralOf(entry));
          entry = lit[bb & kLitMask];
          refill();
          continue;
        }
      }
      if (entry & kExceptional) return stop(ExceptionalStatus(entry));
    }
    const std::uint32_t length = ValueOf(entry) + extra(saved, entry);

    std::uint32_t d = dist[bb & kDistMask];
    if (d & kExceptional) [[unlikely]] {
      if ((bc & 0xFF) < 39) refill();
      if (d & kSubtable) {
        consume(d);
        d = dist[ValueOf(d) + LowBits(bb, CodeBitsOf(d))];
      }
      if (d & kExceptional) return stop(InflateStatus::kNoMatchingCode);
    } else if ((bc & 0xFF) < 32) {
      refill();
    }
    saved = bb;
    consume(d);
    const std::uint32_t distance = ValueOf(d) + extra(saved, d);
    if (distance > static_cast<std::size_t>(out - outStart)) return stop(InflateStatus::kDistanceTooFar);

    if constexpr (kDeflate64) {
      // Only here can a match be longer than the margin.
      const auto room = static_cast<std::size_t>(outEnd - out);
      if (length + kCopyOvershoot > room) [[unlikely]] {
        if (length > room) return stop(InflateStatus::kWritePastOutput);
        entry = lit[bb & kLitMask];
        refill();
        CopyMatchExact(out, distance, length);
        out += length;
        continue;
      }
    }
    entry = lit[bb & kLitMask];
    refill();
    CopyMatchFast(out, distance, length);
    out += length;
  } while (ip < inFastEnd && out < outFastEnd);
  return stop(kNearTheEnd);
}

// One symbol at a time with every bound checked, for the ends of the input and output.
InflateStatus CarefulLoop(Cursor& c, const std::uint32_t* lit, const std::uint32_t* dist) {
  for (;;) {
    c.refill();
    const std::uint32_t e = Lookup(lit, kLitLenRootBits, c);
    if (e & kLiteral) {
      c.drop(BitsOf(e));
      if (c.out == c.outEnd) return InflateStatus::kWritePastOutput;
      *c.out++ = static_cast<std::uint8_t>(LiteralOf(e));
      continue;
    }
    if (e & kExceptional) {
      c.drop(BitsOf(e));
      return ExceptionalStatus(e);
    }
    const std::uint32_t length = c.takeEntry(e);

    c.refill();
    const std::uint32_t d = Lookup(dist, kDistRootBits, c);
    if (d & kExceptional) return InflateStatus::kNoMatchingCode;
    const std::uint32_t distance = c.takeEntry(d);

    const auto room = static_cast<std::size_t>(c.outEnd - c.out);
    if (distance > static_cast<std::size_t>(c.out - c.outStart)) return InflateStatus::kDistanceTooFar;
    if (length > room) return InflateStatus::kWritePastOutput;
    if (room >= std::size_t{length} + kCopyOvershoot) {
      CopyMatchFast(c.out, distance, length);
    } else {
      CopyMatchExact(c.out, distance, length);
    }
    c.out += length;
  }
}

// The hot loop's speed depends on where it lies (by several percent), so it lies at the
// same place whatever is linked before it.
#define CALLVANE_HOT_ALIGN __attribute__((aligned(64)))

template <bool kDeflate64>
CALLVANE_HOT_ALIGN InflateStatus HuffmanBlock(Cursor& c, const std::uint32_t* lit,
                                              const std::uint32_t* dist) {
  const InflateStatus status = FastLoop<kDeflate64, false>(c, lit, dist);
  return status == kNearTheEnd ? CarefulLoop(c, lit, dist) : status;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same compiled for processors with BMI2, whose shifts and masks by a register take
// fewer instructions; chosen at run time.
template <bool kDeflate64>
__attribute__((target("bmi,bmi2"))) CALLVANE_HOT_ALIGN InflateStatus
HuffmanBlockBmi2(Cursor& c, const std::uint32_t* lit, const std::uint32_t* dist) {
  const InflateStatus status = FastLoop<kDeflate64, true>(c, lit, dist);
  return status == kNearTheEnd ? CarefulLoop(c, lit, dist) : status;
}

bool HasBmi2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi") != 0 && __builtin_cpu_supports("bmi2") != 0;
  }();
  return has;
}

InflateStatus DecodeHuffmanBlock(Cursor& c, const std::uint32_t* lit, const std::uint32_t* dist,
                                 bool deflate64) {
  if (HasBmi2())
    return deflate64 ? HuffmanBlockBmi2<true>(c, lit, dist) : HuffmanBlockBmi2<false>(c, lit, dist);
  return deflate64 ? HuffmanBlock<true>(c, lit, dist) : HuffmanBlock<false>(c, lit, dist);
}
#else
InflateStatus DecodeHuffmanBlock(Cursor& c, const std::uint32_t* lit, const std::uint32_t* dist,
                                 bool deflate64) {
  return deflate64 ? HuffmanBlock<true>(c, lit, dist) : HuffmanBlock<false>(c, lit, dist);
}
#endif

}  // namespace

InflateDecoder::InflateDecoder() {
  litlen_.reserve((1u << kLitLenRootBits) + 1024);
  dist_.reserve((1u << kDistRootBits) + 512);
  codelen_.reserve(1u << kCodeLenRootBits);
}

InflateDecoder::~InflateDecoder() = default;

InflateResult InflateDecoder::decode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                                     bool deflate64, const Progress& progress) {
  Cursor c{input.data(), input.size(), 0, 0, 0, output.data(), output.data(), output.data() + output.size()};

  // Match copies may write up to kCopyOvershoot bytes past the last byte written; they are
  // put back to zero at the end.
  const auto finish = [&](InflateResult r) {
    std::uint8_t* written = c.outStart + r.written;
    const auto after = static_cast<std::size_t>(c.outEnd - written);
    if (after != 0) std::memset(written, 0, after < kCopyOvershoot ? after : kCopyOvershoot);
    return r;
  };

  for (;;) {
    c.refill();
    const bool final = c.take(1) != 0;
    const unsigned type = c.take(2);

    if (type == 0) {
      // Stored: start at the next whole byte; the bit buffer is empty afterwards.
      c.drop(c.bc & 7);
      std::uint64_t pos = c.position();
      if (pos > c.inSize || c.inSize - pos < 4) return finish(Reported(zip_error::kInStreamDepleted, c));
      const std::uint32_t len = c.in[pos] | (c.in[pos + 1] << 8);
      const std::uint32_t nlen = c.in[pos + 2] | (c.in[pos + 3] << 8);
      pos += 4;
      c.ip = pos;
      c.bb = 0;
      c.bc = 0;
      if (nlen != (~len & 0xFFFF)) return finish(Reported(zip_error::kInvalidBlockSize, c));
      if (c.inSize - pos < len) return finish(Reported(zip_error::kInStreamDepleted, c));
      if (static_cast<std::size_t>(c.outEnd - c.out) < len)
        return finish(Reported(zip_error::kOutStreamOverflow, c));
      if (len != 0) std::memcpy(c.out, c.in + pos, len);
      c.out += len;
      c.ip += len;
    } else if (type == 3) {
      return finish(Reported(zip_error::kErrorInCompressedData, c));
    } else {
      const std::uint32_t* lit = nullptr;
      const std::uint32_t* dist = nullptr;
      if (type == 1) {
        lit = deflate64 ? Fixed().litlen64.data() : Fixed().litlen.data();
        dist = Fixed().dist.data();
      } else {
        // Dynamic: HLIT, HDIST, HCLEN, the code-length code, then all code lengths as one sequence.
        const unsigned nlit = c.take(5) + 257;
        const unsigned ndist = c.take(5) + 1;
        const unsigned nclen = c.take(4) + 4;
        std::array<std::uint8_t, kCodeLenSymbols> clens{};
        for (unsigned i = 0; i < nclen; ++i) {
          c.refill();
          clens[kCodeLenOrder[i]] = static_cast<std::uint8_t>(c.take(3));
        }
        if (!BuildTable(clens.data(), kCodeLenSymbols, Symbols().codelen, kCodeLenRootBits, codelen_)) {
          return finish(Reported(zip_error::kDynamicOverSubscribed, c));
        }
        std::array<std::uint8_t, kMaxLitLenSymbols + kMaxDistSymbols> lengths{};
        const unsigned total = nlit + ndist;
        unsigned n = 0;
        while (n < total) {
          c.refill();
          const std::uint32_t e = codelen_[LowBits(c.bb, kCodeLenRootBits)];
          if (!(e & kLiteral)) return finish(Failure(InflateStatus::kNoMatchingCode, c));
          c.drop(BitsOf(e));
          const std::uint32_t sym = LiteralOf(e);
          if (sym < 16) {
            lengths[n++] = static_cast<std::uint8_t>(sym);
            continue;
          }
          std::uint8_t value = 0;
          unsigned repeat;
          if (sym == 16) {
            if (n == 0) return finish(Reported(zip_error::kNoLastLength, c));
            value = lengths[n - 1];
            repeat = 3 + c.take(2);
          } else if (sym == 17) {
            repeat = 3 + c.take(3);
          } else {
            repeat = 11 + c.take(7);
          }
          if (repeat > total - n) return finish(Reported(zip_error::kTooManyLengths, c));
          std::memset(lengths.data() + n, value, repeat);
          n += repeat;
        }
        const auto* lengthInfo = deflate64 ? Symbols().litlen64 : Symbols().litlen;
        if (!BuildTable(lengths.data(), nlit, lengthInfo, kLitLenRootBits, litlen_) ||
            !BuildTable(lengths.data() + nlit, ndist, Symbols().dist, kDistRootBits, dist_)) {
          return finish(Reported(zip_error::kDynamicOverSubscribed, c));
        }
        lit = litlen_.data();
        dist = dist_.data();
      }

      const InflateStatus status = DecodeHuffmanBlock(c, lit, dist, deflate64);
      if (status != InflateStatus::kOk) return finish(Failure(status, c));
    }

    if (progress) progress(c.position());
    if (final) {
      InflateResult r;
      r.written = static_cast<std::size_t>(c.out - c.outStart);
      return finish(r);
    }
  }
}

}  // namespace callvane
