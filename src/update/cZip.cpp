#include "update/cZip.h"

#include <algorithm>

#include "platform/CodePage.h"
#include "update/Crc32.h"
#include "update/StoredCopy.h"
#include "update/WildcardPattern.h"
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
constexpr std::uint16_t kFlagUtf8 = 1u << 11;

std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::string Text(std::span<const std::uint8_t> bytes, bool utf8) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return utf8 ? std::string(raw) : OemToUtf8(raw);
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

cZip::cZip(MappedFile& files) : files_(files) {}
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
    state.mapping = size >= 0 ? files_.openReadOnly(fileName)
                              : files_.create(fileName, static_cast<std::uint64_t>(-size));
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
    e.Flags = U16(w, 8);
    e.Method = static_cast<std::int16_t>(U16(w, 10));
    e.Modified = FromDos(U16(w, 14), U16(w, 12));
    e.Crc32 = U32(w, 16);
    e.CompressedSize = U32(w, 20);
    e.UncompressedSize = U32(w, 24);
    const std::uint16_t nameLength = U16(w, 28);
    const std::int64_t rest = std::int64_t{nameLength} + U16(w, 30) + U16(w, 32);
    e.LocalHeaderOffset = U32(w, 42);
    if (!MapView(w, archive_, pos, rest, "")) return false;
    e.FileName = Text(w.first(nameLength), (e.Flags & kFlagUtf8) != 0);
    std::replace(e.FileName.begin(), e.FileName.end(), '/', '\\');
    e.IsFolder = e.CompressedSize == 0 && !e.FileName.empty() && e.FileName.back() == '\\';
    entries_.push_back(std::move(e));
  }

  // The end record behind the directory holds the comment's length.
  if (!MapView(w, archive_, pos, kEndRecordSize, "")) return false;
  const std::uint16_t commentLength = U16(w, 20);
  if (commentLength > 0) {
    if (!MapView(w, archive_, pos, commentLength, "")) return false;
    comment_ = Text(w, false);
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
      zip.Release(zip.output_);
      zip.Release(zip.archive_);
    }
  } closer{*this};

  std::span<std::uint8_t> w;
  std::uint64_t pos = 0;
  if (!MapView(w, archive_, pos, 1, zipName_)) return false;
  const bool endsWithSeparator =
      !sTargetPath.empty() && (sTargetPath.back() == '/' || sTargetPath.back() == '\\');
  const std::string target = endsWithSeparator ? sTargetPath : sTargetPath + "/";

  for (std::int32_t i = 0; i < Count(); ++i) {
    current_ = i;
    if (!selected(i)) continue;
    const ZipEntry& entry = entries_[static_cast<std::size_t>(i)];
    if (!IsSafeName(entry.FileName)) {
      RaiseZipError(zip_error::kUnsafeFileName);
      continue;
    }
    const std::string relative = PlatformPath(entry.FileName);
    if (PathCrossesLink(target, relative)) {
      RaiseZipError(zip_error::kSymbolicLinkInPath);
      continue;
    }
    if (entry.IsFolder) {
      if (!MakePath(target + relative)) RaiseZipError(zip_error::kErrorCreatingFolder);
      continue;
    }
    if (!ExtractFile(entry, target + relative)) return false;
  }
  return true;
}

// One file entry. False only when its local header cannot be mapped, which ends Unzip.
bool cZip::ExtractFile(const ZipEntry& entry, const std::string& outPath) {
  std::span<std::uint8_t> w;
  std::uint64_t pos = entry.LocalHeaderOffset;
  if (!MapView(w, archive_, pos, kLocalHeaderSize, "")) return false;
  if (U32(w, 0) != kLocalHeaderSignature) RaiseZipError(zip_error::kInvalidSignature);
  std::uint64_t dataPos = pos + U16(w, 26) + U16(w, 28);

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

  if (!MakePath(outPath.substr(0, outPath.rfind('/') + 1))) {
    RaiseZipError(zip_error::kErrorCreatingOutputFolder);
    return true;
  }
  if (entry.UncompressedSize > outputLimit_ - std::min(written_, outputLimit_)) {
    RaiseZipError(zip_error::kOutputLimitExceeded);
    return true;
  }
  written_ += entry.UncompressedSize;

  if (entry.UncompressedSize == 0) {
    if (!files_.create(outPath, 0)) {
      RaiseZipError(std::string(zip_error::kErrorMappingFile) + outPath);
      return true;
    }
  } else {
    std::span<std::uint8_t> out;
    std::uint64_t outPos = 0;
    if (!MapView(out, output_, outPos, -std::int64_t{entry.UncompressedSize}, outPath)) return true;
    InflateResult result;
    if (entry.Method == 0) {
      result = StoredCopy(data, out);
    } else {
      const auto progress = [&](std::uint64_t inputPosition) {
        if (Progress) {
          Progress(current_, static_cast<std::uint32_t>(std::min<std::uint64_t>(inputPosition, UINT32_MAX)),
                   entry.CompressedSize);
        }
      };
      result = decoder_.decode(data, out, entry.Method == 9, progress);
    }
    if (archive_.mapping->faulted()) {
      Release(output_);
      RaiseZipError(zip_error::kArchiveChanged);
      return true;
    }
    if (result.status == InflateStatus::kReported) {
      Release(output_);
      RaiseZipError(result.text);
      return true;
    }
    if (!result.ok()) throw ZipFailure(std::string(result.text));  // files released by the caller's Closer
    const bool outputLost = output_.mapping->faulted();
    const bool crcMatches = Crc32(out) == entry.Crc32;
    Release(output_);
    if (outputLost) {
      RaiseZipError(std::string(zip_error::kErrorMappingFile) + outPath);
      return true;
    }
    if (!crcMatches) RaiseZipError(zip_error::kCrcError);
  }
  files_.setFileTimes(outPath, entry.Modified);
  return true;
}

bool cZip::PathCrossesLink(const std::string& target, const std::string& relative) {
  for (std::size_t end = relative.find('/');; end = relative.find('/', end + 1)) {
    const std::string part = relative.substr(0, end);
    if (!part.empty() && part.back() != '/' && files_.isSymbolicLink(target + part)) return true;
    if (end == std::string::npos) return false;
  }
}

bool cZip::MakePath(const std::string& path) {
  if (path.empty() || files_.exists(path)) return true;
  if (files_.createFolder(path)) return true;
  // Back to the longest leading part that exists, then each deeper level in turn.
  std::size_t start = 0;
  for (std::size_t i = path.rfind('/'); i != std::string::npos && i > 0; i = path.rfind('/', i - 1)) {
    if (files_.exists(path.substr(0, i))) {
      start = i;
      break;
    }
  }
  for (std::size_t j = path.find('/', start + 1); j != std::string::npos; j = path.find('/', j + 1)) {
    files_.createFolder(path.substr(0, j));
  }
  if (files_.exists(path)) return true;
  return files_.createFolder(path);
}

}  // namespace callvane
