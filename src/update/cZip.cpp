#include "update/cZip.h"

#include <algorithm>

#include "platform/CodePage.h"
#include "update/Crc32.h"
#include "update/WildcardPattern.h"
#include "update/ZipEntryName.h"
#include "update/ZipErrors.h"

namespace callvane {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
constexpr std::uint32_t kDataDescriptorSignature = 0x08074B50;
constexpr std::int64_t kLocalHeaderSize = 30;
constexpr std::int64_t kCentralHeaderSize = 46;
constexpr std::int64_t kEndRecordSize = 22;
constexpr std::int64_t kDataDescriptorSize = 16;
constexpr std::uint16_t kFlagEncrypted = 1u << 0;

std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Written in pieces this size: each is checksummed while it is still in the cache.
constexpr std::size_t kWriteChunk = std::size_t{256} << 10;

// The most a deflate stream can expand per input byte: a 258-byte match in two bits, or in
// the 64 KB variant a 65538-byte match in eighteen. Past its input the decoder reads zero
// bits, which repeat one symbol: output beyond this bound is that repetition.
constexpr std::uint64_t kDeflateExpansion = 1032;
constexpr std::uint64_t kDeflate64Expansion = 29128;
constexpr std::uint64_t kExpansionSlack = std::uint64_t{1} << 20;
constexpr std::uint64_t kMinimumScratch = std::uint64_t{1} << 20;

// CRC-32 arithmetic modulo the reflected polynomial, to extend a CRC by zero bytes without
// running over them: appending n zeros multiplies the register by x^(8n).
constexpr std::uint32_t kCrcPolynomial = 0xEDB88320;

std::uint32_t MultiplyModP(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t m = 1u << 31; m != 0; m >>= 1) {
    if (a & m) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kCrcPolynomial : b >> 1;
  }
  return product;
}

std::uint32_t Crc32OfZerosAppended(std::uint32_t crc, std::uint64_t zeros) {
  std::uint32_t power = 1u << 23;   // x^8: one byte
  std::uint32_t factor = 1u << 31;  // x^0
  for (; zeros != 0; zeros >>= 1) {
    if (zeros & 1) factor = MultiplyModP(power, factor);
    power = MultiplyModP(power, power);
  }
  return ~MultiplyModP(factor, ~crc);
}

// DOS date and time fields as a local date-time; invalid fields give the zero date-time,
// as a failed platform conversion would.
LocalDateTime FromDos(std::uint16_t date, std::uint16_t time) {
  if (date == 0 && time == 0) return kZeroDateTime;
  LocalDateTime t{1980 + (date >> 9), (date >> 5) & 15, date & 31,
                  time >> 11,         (time >> 5) & 63, (time & 31) * 2};
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > kDays[t.month - 1] || t.hour > 23 ||
      t.minute > 59 || t.second > 59) {
    return kZeroDateTime;
  }
  const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
  if (t.month == 2 && t.day == 29 && !leap) return kZeroDateTime;
  return t;
}

// A name that stays inside the target folder: relative, no drive, no "..", no NUL.
bool IsSafeName(const std::string& name) {
  if (name.empty() || name.front() == '\\') return false;
  if (name.find('\0') != std::string::npos) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find('\\', start);
    if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
      return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::string PlatformPath(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

}  // namespace

cZip::cZip(MappedFile& files, OutputFolders& folders) : files_(files), folders_(folders) {}
cZip::~cZip() = default;

void cZip::RaiseZipError(std::string_view text) {
  lastError_ = std::string(text);
  if (Error) Error(current_, lastError_);
}

bool cZip::MapView(std::span<std::uint8_t>& window, MappingState& state, std::uint64_t& pos,
                   std::int64_t size, const std::string& fileName) {
  if (pos == 0 && size == 0 && fileName.empty()) {
    Release(state);
    return true;
  }
  if (!fileName.empty()) {
    Release(state);
    state.mapping = files_.openReadOnly(fileName);
  }
  const auto length = static_cast<std::uint64_t>(size < 0 ? -size : size);
  std::optional<std::span<std::uint8_t>> view;
  if (state.mapping) view = state.mapping->map(pos, length);
  if (!view) {
    RaiseZipError(std::string(zip_error::kErrorMappingFile) + fileName);
    // A window outside the file leaves a file that did open usable for the next entry.
    if (!fileName.empty()) Release(state);
    return false;
  }
  window = *view;
  pos += length;
  return true;
}

bool cZip::Init(const std::string& sZipName) {
  zipName_ = sZipName;
  comment_.clear();
  current_ = -1;
  entries_.clear();
  struct Closer {
    cZip& zip;
    ~Closer() { zip.Release(zip.archive_); }
  } closer{*this};

  std::span<std::uint8_t> w;
  std::uint64_t pos = 0;
  if (!MapView(w, archive_, pos, 1, sZipName)) return false;
  const std::uint64_t fileSize = archive_.mapping->size();
  if (fileSize < kEndRecordSize) {
    RaiseZipError(zip_error::kErrorMappingFile);
    return false;
  }
  pos = fileSize - kEndRecordSize;
  if (!MapView(w, archive_, pos, kEndRecordSize, "")) return false;

  std::uint64_t count = 0;
  if (U32(w, 0) == kEndRecordSignature) {
    count = U16(w, 8);
    pos = U32(w, 16);
  } else {
    // No end record in the last 22 bytes (the archive has a comment): walk the local headers.
    pos = 0;
    for (;;) {
      std::uint64_t at = pos;
      if (!MapView(w, archive_, at, kLocalHeaderSize, "")) return false;
      const std::uint32_t signature = U32(w, 0);
      if (signature == kCentralHeaderSignature) break;
      if (signature == kLocalHeaderSignature) {
        ++count;
        pos += kLocalHeaderSize + U16(w, 26) + U16(w, 28) + std::uint64_t{U32(w, 18)};
      } else if (signature == kDataDescriptorSignature) {
        pos += kDataDescriptorSize;
      } else {
        RaiseZipError(zip_error::kUnknownHeader);
        return false;
      }
    }
  }

  // The count comes from the archive: reserve no more than the file could hold.
  entries_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, fileSize / kCentralHeaderSize)));
  for (std::uint64_t i = 0; i < count; ++i) {
    current_ = static_cast<std::int32_t>(i);
    if (!MapView(w, archive_, pos, kCentralHeaderSize, "")) return false;
    if (U32(w, 0) != kCentralHeaderSignature) {
      RaiseZipError(zip_error::kInvalidCenterHeader);
      return false;
    }
    ZipEntry e;
    const std::uint16_t versionMadeBy = U16(w, 4);
    e.Flags = U16(w, 8);
    e.Method = static_cast<std::int16_t>(U16(w, 10));
    e.Modified = FromDos(U16(w, 14), U16(w, 12));
    e.Crc32 = U32(w, 16);
    e.CompressedSize = U32(w, 20);
    e.UncompressedSize = U32(w, 24);
    const std::uint16_t nameLength = U16(w, 28);
    const std::uint16_t extraLength = U16(w, 30);
    const std::int64_t rest = std::int64_t{nameLength} + extraLength + U16(w, 32);
    e.LocalHeaderOffset = U32(w, 42);
    if (!MapView(w, archive_, pos, rest, "")) return false;
    e.FileName =
        DecodeEntryName(w.first(nameLength), w.subspan(nameLength, extraLength), versionMadeBy, e.Flags);
    std::replace(e.FileName.begin(), e.FileName.end(), '/', '\\');
    e.IsFolder = e.CompressedSize == 0 && !e.FileName.empty() && e.FileName.back() == '\\';
    entries_.push_back(std::move(e));
  }

  // The end record behind the directory holds the comment's length.
  if (!MapView(w, archive_, pos, kEndRecordSize, "")) return false;
  const std::uint16_t commentLength = U16(w, 20);
  if (commentLength > 0) {
    if (!MapView(w, archive_, pos, commentLength, "")) return false;
    comment_ = OemToUtf8(std::string_view(reinterpret_cast<const char*>(w.data()), w.size()));
  }
  return true;
}

bool cZip::Unzip(const std::string& sTargetPath) {
  return UnzipSelected(sTargetPath, [](std::int32_t) { return true; });
}

bool cZip::Unzip(const std::string& sTargetPath, const std::string& vFilter) {
  const std::string pattern = vFilter == "*.*" ? "*" : vFilter;
  return UnzipSelected(sTargetPath,
                       [&](std::int32_t i) { return WildcardMatch(Entry(i).FileName, pattern); });
}

bool cZip::Unzip(const std::string& sTargetPath, const std::vector<bool>& vFilter) {
  return UnzipSelected(sTargetPath, [&](std::int32_t i) {
    return static_cast<std::size_t>(i) < vFilter.size() && vFilter[static_cast<std::size_t>(i)];
  });
}

bool cZip::UnzipSelected(const std::string& sTargetPath, const std::function<bool(std::int32_t)>& selected) {
  current_ = -1;
  written_ = 0;
  struct Closer {
    cZip& zip;
    ~Closer() {
      zip.CloseFolders();
      zip.Release(zip.archive_);
      zip.scratchView_ = {};
      zip.scratch_.reset();
    }
  } closer{*this};

  std::span<std::uint8_t> w;
  std::uint64_t pos = 0;
  if (!MapView(w, archive_, pos, 1, zipName_)) return false;
  const bool endsWithSeparator =
      !sTargetPath.empty() && (sTargetPath.back() == '/' || sTargetPath.back() == '\\');
  // With or without a trailing separator, the same folder; "\" separates as "/" does.
  const std::string target = PlatformPath(endsWithSeparator ? sTargetPath : sTargetPath + "/");
  target_ = target;
  while (target_.size() > 1 && target_.back() == '/') target_.pop_back();

  for (std::int32_t i = 0; i < Count(); ++i) {
    current_ = i;
    if (!selected(i)) continue;
    const ZipEntry& entry = entries_[static_cast<std::size_t>(i)];
    if (!IsSafeName(entry.FileName)) {
      RaiseZipError(zip_error::kUnsafeFileName);
      continue;
    }
    const std::string relative = PlatformPath(entry.FileName);
    // An entry with data must name a file: "a/" or "a/." carrying bytes has nowhere to go.
    const std::string_view leaf = std::string_view(relative).substr(relative.rfind('/') + 1);
    if (!entry.IsFolder && (leaf.empty() || leaf == ".")) {
      RaiseZipError(zip_error::kUnsafeFileName);
      continue;
    }
    if (entry.IsFolder) {
      OutputFolders::Folder folder = 0;
      const auto result = FolderFor(relative, folder);
      if (result == OutputFolders::Result::kSymbolicLink) RaiseZipError(zip_error::kSymbolicLinkInPath);
      if (result == OutputFolders::Result::kFailed) RaiseZipError(zip_error::kErrorCreatingFolder);
      continue;
    }
    if (!ExtractFile(entry, relative, target + relative)) return false;
  }
  return true;
}

void cZip::CloseFolders() {
  openFolders_.clear();
  folders_.closeAll();
}

OutputFolders::Result cZip::FolderFor(const std::string& relativeFolder, OutputFolders::Folder& folder) {
  // "a/b/" and "a/b" are the same folder; "." and empty steps stay where they are.
  std::string key = relativeFolder;
  while (!key.empty() && (key.back() == '/' || key.ends_with("/."))) key.pop_back();
  if (key == ".") key.clear();
  if (const auto it = openFolders_.find(key); it != openFolders_.end()) {
    folder = it->second;
    return OutputFolders::Result::kOk;
  }
  if (key.empty()) {
    const auto root = folders_.openRoot(target_);
    if (!root) return OutputFolders::Result::kFailed;
    openFolders_.emplace(key, *root);
    folder = *root;
    return OutputFolders::Result::kOk;
  }
  const std::size_t slash = key.rfind('/');
  const std::string parentKey = slash == std::string::npos ? std::string() : key.substr(0, slash);
  const std::string name = slash == std::string::npos ? key : key.substr(slash + 1);
  OutputFolders::Folder parent = 0;
  if (const auto result = FolderFor(parentKey, parent); result != OutputFolders::Result::kOk) return result;
  if (name.empty() || name == ".") {
    folder = parent;
  } else if (const auto result = folders_.openFolder(parent, name, folder);
             result != OutputFolders::Result::kOk) {
    return result;
  }
  openFolders_.emplace(std::move(key), folder);
  return OutputFolders::Result::kOk;
}

// One file entry. False only when its local header cannot be mapped, which ends Unzip.
bool cZip::ExtractFile(const ZipEntry& entry, const std::string& relative, const std::string& outPath) {
  std::span<std::uint8_t> w;
  std::uint64_t pos = entry.LocalHeaderOffset;
  if (!MapView(w, archive_, pos, kLocalHeaderSize, "")) return false;
  const std::uint32_t signature = U32(w, 0);
  std::uint64_t dataPos = pos + U16(w, 26) + U16(w, 28);
  if (archive_.mapping->faulted()) {
    // The header read as zeros: the archive shrank under us.
    RaiseZipError(zip_error::kArchiveChanged);
    return false;
  }
  if (signature != kLocalHeaderSignature) RaiseZipError(zip_error::kInvalidSignature);

  if (entry.Flags & kFlagEncrypted) {
    RaiseZipError(zip_error::kEncryptionNotSupported);
    return true;
  }
  if (entry.Method >= 2 && entry.Method <= 5) {
    RaiseZipError(zip_error::kUnReduceNotSupported);
    return true;
  }
  if (entry.Method != 0 && entry.Method != 8 && entry.Method != 9) {
    RaiseZipError(zip_error::kCompressionNotSupported);
    return true;
  }
  std::span<std::uint8_t> data;
  if (entry.CompressedSize != 0 && !MapView(data, archive_, dataPos, entry.CompressedSize, "")) return true;

  const std::size_t slash = relative.rfind('/');
  OutputFolders::Folder folder = 0;
  const auto folderResult = FolderFor(slash == std::string::npos ? "" : relative.substr(0, slash), folder);
  if (folderResult == OutputFolders::Result::kSymbolicLink) {
    RaiseZipError(zip_error::kSymbolicLinkInPath);
    return true;
  }
  if (folderResult != OutputFolders::Result::kOk) {
    RaiseZipError(zip_error::kErrorCreatingOutputFolder);
    return true;
  }
  if (entry.UncompressedSize > outputLimit_ - std::min(written_, outputLimit_)) {
    RaiseZipError(zip_error::kOutputLimitExceeded);
    return true;
  }
  written_ += entry.UncompressedSize;

  std::unique_ptr<OutputFolders::File> file;
  const auto created =
      folders_.createFile(folder, slash == std::string::npos ? relative : relative.substr(slash + 1), file);
  if (created == OutputFolders::Result::kSymbolicLink) {
    RaiseZipError(zip_error::kSymbolicLinkInPath);
    return true;
  }
  if (created != OutputFolders::Result::kOk) {
    RaiseZipError(std::string(zip_error::kErrorMappingFile) + outPath);
    return true;
  }
  WriteEntry(entry, data, *file, outPath);
  return true;
}

// Decodes an entry, checks it and puts the file in place. The file is dropped (and an older
// one kept) when it cannot be written whole or the archive changed while it was read; a
// decoding problem that is reported keeps what was decoded, zero-filled to the stated size.
bool cZip::WriteEntry(const ZipEntry& entry, std::span<const std::uint8_t> data, OutputFolders::File& file,
                      const std::string& outPath) {
  std::span<const std::uint8_t> decoded;
  std::string_view reported;
  if (entry.Method == 0) {
    // Stored: the file's bytes are the archive's; no copy before the write.
    decoded = data.first(std::min<std::size_t>(data.size(), entry.UncompressedSize));
    if (data.size() > entry.UncompressedSize) reported = zip_error::kOutStreamOverflow;
  } else {
    const std::uint64_t bound =
        std::uint64_t{entry.CompressedSize} * (entry.Method == 9 ? kDeflate64Expansion : kDeflateExpansion) +
        kExpansionSlack;
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(entry.UncompressedSize, bound));
    if (size > scratchView_.size()) {
      // Grown by at least half again, so that a run of growing entries maps few times; the
      // old memory goes first, or both could be held at once.
      const std::uint64_t grown = std::max<std::uint64_t>(size, std::uint64_t{scratchView_.size()} * 3 / 2);
      scratchView_ = {};
      scratch_.reset();
      scratch_ = files_.scratch(std::max<std::uint64_t>(grown, kMinimumScratch));
      const auto view = scratch_ ? scratch_->map(0, scratch_->size()) : std::nullopt;
      if (!view) {
        scratch_.reset();
        RaiseZipError(std::string(zip_error::kErrorMappingFile) + outPath);
        return false;
      }
      scratchView_ = *view;
    }
    const auto progress = [&](std::uint64_t inputPosition) {
      if (Progress) {
        Progress(current_, static_cast<std::uint32_t>(std::min<std::uint64_t>(inputPosition, UINT32_MAX)),
                 entry.CompressedSize);
      }
    };
    const InflateResult result = decoder_.decode(data, scratchView_.first(size), entry.Method == 9, progress);
    if (!result.ok() && result.status != InflateStatus::kReported && !archive_.mapping->faulted()) {
      // Data that decodes to more than an empty entry claims is a checksum mismatch like any
      // other; every other undecodable stream goes to the caller.
      if (entry.UncompressedSize != 0 || result.status != InflateStatus::kWritePastOutput) {
        throw ZipFailure(std::string(result.text));  // the file is dropped with `file`
      }
      reported = zip_error::kCrcError;
    } else if (result.status == InflateStatus::kReported) {
      reported = result.text;
    }
    decoded = scratchView_.first(result.written);
  }
  if (archive_.mapping->faulted()) {
    RaiseZipError(zip_error::kArchiveChanged);
    return false;
  }

  std::uint32_t crc = 0;
  for (std::size_t at = 0; at < decoded.size(); at += kWriteChunk) {
    const auto chunk = decoded.subspan(at, std::min(kWriteChunk, decoded.size() - at));
    crc = Crc32(chunk, crc);
    if (!file.write(chunk)) {
      RaiseZipError(std::string(zip_error::kErrorMappingFile) + outPath);
      return false;
    }
  }
  if (archive_.mapping->faulted()) {
    RaiseZipError(zip_error::kArchiveChanged);
    return false;
  }
  crc = Crc32OfZerosAppended(crc, entry.UncompressedSize - decoded.size());
  if (!file.commit(entry.UncompressedSize, entry.Modified)) {
    RaiseZipError(std::string(zip_error::kErrorMappingFile) + outPath);
    return false;
  }
  if (!reported.empty()) {
    RaiseZipError(reported);
  } else if (crc != entry.Crc32) {
    RaiseZipError(zip_error::kCrcError);
  }
  return true;
}

}  // namespace callvane
