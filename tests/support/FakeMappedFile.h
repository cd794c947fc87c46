#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/MappedFile.h"

namespace callvane::test {

// Files and folders in memory. Paths are plain strings; a trailing "/" is ignored. Folders
// may be created without their parents. No links, no locks, no faults.
class FakeMappedFile : public MappedFile {
 public:
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::set<std::string> folders;

  std::unique_ptr<Mapping> openReadOnly(const std::string& path) override {
    auto it = files.find(Key(path));
    if (it == files.end()) return nullptr;
    return std::make_unique<FakeMapping>(it->second);
  }
  std::unique_ptr<Mapping> create(const std::string& path, std::uint64_t size) override {
    if (folders.count(Key(path)) != 0) return nullptr;
    auto& data = files[Key(path)];
    data.assign(static_cast<std::size_t>(size), 0);
    return std::make_unique<FakeMapping>(data);
  }
  bool exists(const std::string& path) override {
    return files.count(Key(path)) != 0 || folders.count(Key(path)) != 0;
  }
  bool isSymbolicLink(const std::string&) override { return false; }
  bool createFolder(const std::string& path) override {
    if (exists(path)) return false;
    folders.insert(Key(path));
    return true;
  }
  bool setFileTimes(const std::string& path, const LocalDateTime&) override { return exists(path); }

 private:
  class FakeMapping : public Mapping {
   public:
    explicit FakeMapping(std::vector<std::uint8_t>& data) : data_(data) {}
    std::uint64_t size() const override { return data_.size(); }
    std::optional<std::span<std::uint8_t>> map(std::uint64_t offset, std::uint64_t length) override {
      if (offset > data_.size() || length > data_.size() - offset) return std::nullopt;
      return std::span<std::uint8_t>(data_.data() + offset, static_cast<std::size_t>(length));
    }
    bool faulted() const override { return false; }

   private:
    std::vector<std::uint8_t>& data_;
  };

  static std::string Key(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }
};

}  // namespace callvane::test
