/*
 * Builds ZIP archives byte by byte and reads back what extraction left on disk, so that a test can
 * compare whole folder trees. Entries are described as ZipItem values, ZipBuilder lays out their
 * headers and data, and WriteFile can put the resulting bytes into a TempFolder. Tree turns a
 * folder into a map that compares directly with an expected one. Fields a test overrides go into
 * the archive as given, even when they contradict the data.
 */
#pragma once

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace callvane::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// The negative window size makes zlib leave out its own header and trailer, since a ZIP entry
// holds the bare deflate stream. Level 0 gives stored blocks, which keep the data uncompressed.
inline Bytes RawDeflate(const Bytes& data, int level = 6) {
  z_stream s{};
  deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound covers the worst case, so the single Z_FINISH call below can write the whole
  // stream without a loop.
  Bytes out(deflateBound(&s, data.size()) + 16);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// One entry of a hand-made archive; every field the reader looks at can be set.
struct ZipItem {
  // Tests fill these fields with designated initializers, which must follow the declaration order,
  // so moving a field breaks the callers.
  std::string name;
  Bytes data;
  std::uint16_t method = 8;  // 0 stored, 8 deflated (by zlib), anything else: `compressed` as given
  std::uint16_t flags = 0;
  std::uint16_t dosTime = 0x6000;  // 12:00:00
  std::uint16_t dosDate = 0x5A2F;  // 2025-01-15
  bool dataDescriptor = false;     // sizes and CRC behind the data, zero in the local header
  // Used as the entry's body whatever the method is; size and CRC are still taken from `data`
  // unless they are set too.
  std::optional<Bytes> compressed = std::nullopt;
  std::optional<std::uint32_t> crc = std::nullopt;
  std::uint32_t localSignature = 0x04034B50;
  std::uint32_t centralSignature = 0x02014B50;
  std::uint16_t madeBy = 0x031E;                            // host in the high byte: 0 DOS, 3 Unix, 11 NTFS
  Bytes extra = {};                                         // extra fields, in both headers
  std::optional<std::uint32_t> claimedSize = std::nullopt;  // uncompressed size other than data's
};

// Writes small ZIP archives the way PKWARE's note lays them out.
class ZipBuilder {
 public:
  ZipBuilder& add(ZipItem item) {
    items_.push_back(std::move(item));
    return *this;
  }
  ZipBuilder& comment(std::string text) {
    comment_ = std::move(text);
    return *this;
  }

  // Local headers and bodies go straight to `out`, while the central directory grows in its own
  // buffer because it has to follow the last entry. The builder is not changed, so the same
  // archive can be built again.
  Bytes build() const {
    Bytes out;
    Bytes central;
    for (const auto& item : items_) {
      const Bytes body = item.compressed    ? *item.compressed
                         : item.method == 8 ? RawDeflate(item.data)
                                            : item.data;
      // The CRC covers the uncompressed data, not the body, so a hand-made body that decodes to
      // something else gives a mismatch.
      const std::uint32_t crc =
          item.crc
              ? *item.crc
              : static_cast<std::uint32_t>(crc32(0, item.data.data(), static_cast<uInt>(item.data.size())));
      // Taken before the local header is written, because the central directory must point at the
      // header's first byte.
      const auto offset = static_cast<std::uint32_t>(out.size());
      const auto size = item.claimedSize ? *item.claimedSize : static_cast<std::uint32_t>(item.data.size());
      // Bit 3 (value 8) tells a reader that sizes and CRC follow the data.
      const std::uint16_t flags = item.flags | (item.dataDescriptor ? 8 : 0);
      const bool dd = item.dataDescriptor;
      U32(out, item.localSignature);
      U16(out, 20);
      U16(out, flags);
      U16(out, item.method);
      U16(out, item.dosTime);
      U16(out, item.dosDate);
      U32(out, dd ? 0 : crc);
      U32(out, dd ? 0 : static_cast<std::uint32_t>(body.size()));
      U32(out, dd ? 0 : size);
      U16(out, static_cast<std::uint16_t>(item.name.size()));
      U16(out, static_cast<std::uint16_t>(item.extra.size()));
      out.insert(out.end(), item.name.begin(), item.name.end());
      out.insert(out.end(), item.extra.begin(), item.extra.end());
      out.insert(out.end(), body.begin(), body.end());
      if (dd) {
        U32(out, 0x08074B50);
        U32(out, crc);
        U32(out, static_cast<std::uint32_t>(body.size()));
        U32(out, size);
      }
      U32(central, item.centralSignature);
      U16(central, item.madeBy);
      U16(central, 20);
      U16(central, flags);
      U16(central, item.method);
      U16(central, item.dosTime);
      U16(central, item.dosDate);
      // The central header carries the real values even with a data descriptor, so a reader that
      // finds the directory doesn't need the zeroed local fields.
      U32(central, crc);
      U32(central, static_cast<std::uint32_t>(body.size()));
      U32(central, size);
      U16(central, static_cast<std::uint16_t>(item.name.size()));
      U16(central, static_cast<std::uint16_t>(item.extra.size()));
      // Comment length, disk number and both attribute fields stay zero; the local header's offset
      // comes last.
      U16(central, 0);
      U16(central, 0);
      U16(central, 0);
      U32(central, 0);
      U32(central, offset);
      central.insert(central.end(), item.name.begin(), item.name.end());
      central.insert(central.end(), item.extra.begin(), item.extra.end());
    }
    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    // The end record takes 22 bytes before the comment, so an archive without entries or comment
    // is exactly 22 bytes long.
    U32(out, 0x06054B50);
    U16(out, 0);
    U16(out, 0);
    U16(out, static_cast<std::uint16_t>(items_.size()));
    U16(out, static_cast<std::uint16_t>(items_.size()));
    U32(out, static_cast<std::uint32_t>(central.size()));
    U32(out, centralOffset);
    U16(out, static_cast<std::uint16_t>(comment_.size()));
    out.insert(out.end(), comment_.begin(), comment_.end());
    return out;
  }

 private:
  // Low byte first, as ZIP requires; bits above the lower 16 are dropped.
  static void U16(Bytes& b, std::uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
  }
  // The low half goes first: 0x04034B50 becomes the bytes 50 4B 03 04.
  static void U32(Bytes& b, std::uint32_t v) {
    U16(b, v & 0xFFFF);
    U16(b, v >> 16);
  }

  std::vector<ZipItem> items_;
  std::string comment_;
};

// A fresh folder under the system's temporary folder, removed with its contents.
class TempFolder {
 public:
  TempFolder() {
#ifdef _WIN32
    std::random_device random;
    // create_directory returns false for a folder that already exists, so a name clash leads to
    // another try instead of a shared folder.
    do {
      path_ = std::filesystem::temp_directory_path() /
              ("callvane-zip-" + std::to_string(random()) + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
#else
    // mkdtemp writes the chosen name over the X characters, so it needs a modifiable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "callvane-zip-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
#endif
  }
  ~TempFolder() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the same folder a second time, possibly while the other object still uses
  // it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const {
    return path_;
  }
  std::string operator/(const std::string& name) const {
    return (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const Bytes& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The unnamed stream closes at the end of this statement, so the file is complete when the
  // function returns.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline Bytes ReadFile(const std::string& path) {
  // A file that can't be opened reads as empty, so check for existence separately where the
  // difference matters.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file (path -> content) and folder (path ending in "/" -> empty) under a folder.
inline std::map<std::string, Bytes> Tree(const std::filesystem::path& root) {
  std::map<std::string, Bytes> tree;
  // A missing root gives the same empty map as an empty folder.
  if (!std::filesystem::exists(root)) return tree;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    // Forward slashes on every platform let one expected map serve them all.
    const std::string rel = std::filesystem::relative(e.path(), root).generic_string();
    if (e.is_directory()) {
      tree[rel + "/"] = {};
    } else {
      tree[rel] = ReadFile(e.path().string());
    }
  }
  return tree;
}

// Runs a shell command quietly; true when it exits with 0.
inline bool RunQuietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}
inline bool HaveTool(const std::string& name) {
  return RunQuietly("command -v " + name);
}

}  // namespace callvane::test
