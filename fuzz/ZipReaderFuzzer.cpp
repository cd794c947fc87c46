// The reader on arbitrary archives, over in-memory files: no crash, nothing written outside
// the target folder, output bounded.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/OutputFolders.h"
#include "support/FakeMappedFile.h"
#include "update/ZipErrors.h"
#include "update/cZip.h"

namespace {

// Folders and files in memory, named by their full path from the root the reader opened.
class MemoryFolders : public callvane::OutputFolders {
 public:
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::vector<std::string> paths;  // every folder handed out, by number

  std::optional<Folder> openRoot(const std::string& path) override { return Remember(path); }
  Result openFolder(Folder parent, const std::string& name, Folder& folder) override {
    if (name.empty() || name.find('/') != std::string::npos) std::abort();  // one step at a time
    folder = Remember(paths.at(static_cast<std::size_t>(parent)) + "/" + name);
    return Result::kOk;
  }
  Result createFile(Folder folder, const std::string& name, std::unique_ptr<File>& file) override {
    if (name.empty() || name.find('/') != std::string::npos) std::abort();
    file = std::make_unique<MemoryFile>(files[paths.at(static_cast<std::size_t>(folder)) + "/" + name]);
    return Result::kOk;
  }
  void closeAll() override { paths.clear(); }

 private:
  class MemoryFile : public File {
   public:
    explicit MemoryFile(std::vector<std::uint8_t>& data) : data_(data) { data_.clear(); }
    bool write(std::span<const std::uint8_t> bytes) override {
      data_.insert(data_.end(), bytes.begin(), bytes.end());
      return true;
    }
    bool commit(std::uint64_t size, const callvane::LocalDateTime&) override {
      // The reader never claims fewer bytes than it wrote.
      if (size < data_.size()) std::abort();
      return true;
    }

   private:
    std::vector<std::uint8_t>& data_;
  };

  Folder Remember(std::string path) {
    paths.push_back(std::move(path));
    return static_cast<Folder>(paths.size() - 1);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  callvane::test::FakeMappedFile files;
  MemoryFolders folders;
  files.files["in.zip"].assign(data, data + size);
  callvane::cZip zip(files, folders);
  zip.setOutputLimit(1 << 22);
  if (zip.Init("in.zip")) {
    try {
      zip.Unzip("out");
      zip.Unzip("out", "*.t?t");
    } catch (const callvane::ZipFailure&) {
    }
  }
  // Paths are not normalised here, so a ".." segment anywhere would be an escape.
  const auto inside = [](const std::string& path) {
    return path.rfind("out/", 0) == 0 && path.find("/../") == std::string::npos && !path.ends_with("/..");
  };
  for (const auto& [path, content] : folders.files) {
    if (!inside(path)) std::abort();
  }
  return 0;
}
