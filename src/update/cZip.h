#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/MappedFile.h"
#include "platform/OutputFolders.h"
#include "update/InflateDecoder.h"
#include "update/ZipEntry.h"

namespace callvane {

// Reads a ZIP archive's directory (Init) through memory-mapped views of the archive, and
// writes its entries into a folder (Unzip) with ordinary writes of the decoded bytes.
//
// Problems with single entries are raised through Error (after LastError is set) and the
// next entry goes on. Entries are confined to the target folder: names that are absolute,
// carry a drive letter or a ".." segment, are empty or hold a NUL are refused, and the path
// below the target is walked one folder at a time from folders already open, never through
// a symbolic link, also when one is swapped in during the extraction. Existing files are
// replaced whole, never written into. Every entry's CRC-32 and sizes are checked; a file
// grows only with its decoded data, and one that cannot be written whole is removed.
//
// A corrupt deflate stream that the decoder does not report (no matching code, a distance
// before the start, output past the end) ends Unzip with a ZipFailure, after every file has
// been released. Between calls no file is held open. One thread; events are raised
// synchronously inside Init and Unzip.
class cZip {
 public:
  static constexpr std::uint64_t kDefaultOutputLimit = std::uint64_t{1} << 30;

  cZip(MappedFile& files, OutputFolders& folders);
  ~cZip();
  cZip(const cZip&) = delete;
  cZip& operator=(const cZip&) = delete;

  // Events.
  std::function<void(std::int32_t idx, const std::string& error)> Error;
  std::function<void(std::int32_t idx, std::uint32_t pos, std::uint32_t size)> Progress;

  bool Init(const std::string& sZipName);
  // Every entry.
  bool Unzip(const std::string& sTargetPath);
  // Entries whose FileName matches a wildcard pattern (see WildcardMatch); "*.*" is "*".
  bool Unzip(const std::string& sTargetPath, const std::string& vFilter);
  // Entries whose index holds true; indexes past the end count as false.
  bool Unzip(const std::string& sTargetPath, const std::vector<bool>& vFilter);

  const std::string& ZipName() const { return zipName_; }
  const std::string& Comments() const { return comment_; }
  std::int32_t Count() const { return static_cast<std::int32_t>(entries_.size()); }
  const std::string& LastError() const { return lastError_; }
  const ZipEntry& Entry(std::int32_t idx) const { return entries_.at(static_cast<std::size_t>(idx)); }

  // Unzip refuses entries once their sizes would add up to more than this.
  void setOutputLimit(std::uint64_t bytes) { outputLimit_ = bytes; }

 private:
  struct MappingState {
    std::unique_ptr<MappedFile::Mapping> mapping;
  };

  bool UnzipSelected(const std::string& sTargetPath, const std::function<bool(std::int32_t)>& selected);
  bool ExtractFile(const ZipEntry& entry, const std::string& relative, const std::string& outPath);
  bool WriteEntry(const ZipEntry& entry, std::span<const std::uint8_t> data, OutputFolders::File& file,
                  const std::string& outPath);
  bool MapView(std::span<std::uint8_t>& window, MappingState& state, std::uint64_t& pos, std::int64_t size,
               const std::string& fileName);
  void Release(MappingState& state) { state.mapping.reset(); }
  void RaiseZipError(std::string_view text);
  // The open folder for a relative folder path ("" is the target), made when missing.
  OutputFolders::Result FolderFor(const std::string& relativeFolder, OutputFolders::Folder& folder);
  void CloseFolders();

  MappedFile& files_;
  std::string zipName_;
  std::string comment_;
  std::vector<ZipEntry> entries_;
  std::int32_t current_ = -1;
  std::string lastError_;
  std::uint64_t outputLimit_ = kDefaultOutputLimit;
  std::uint64_t written_ = 0;
  MappingState archive_;
  OutputFolders& folders_;
  std::string target_;
  std::unordered_map<std::string, OutputFolders::Folder> openFolders_;
  InflateDecoder decoder_;
  // Decoded entries land here before they are written; kept between the entries of one Unzip.
  std::unique_ptr<MappedFile::Mapping> scratch_;
  std::span<std::uint8_t> scratchView_;
};

}  // namespace callvane
