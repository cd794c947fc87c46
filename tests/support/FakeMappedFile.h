/*
 * Serves byte vectors as mapped files: opening looks a path up in the public map and gives views
 * straight into the stored bytes, while scratch gives a mapping that owns zero-filled memory.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/MappedFile.h"

namespace callvane::test {

// Files in memory, read through views. No faults.
class FakeMappedFile : public MappedFile {
 public:
  std::map<std::string, std::vector<std::uint8_t>> files;

  std::unique_ptr<Mapping> openReadOnly(const std::string& path) override {
    auto it = files.find(Key(path));
    if (it == files.end()) return nullptr;
    // The mapping refers to the stored vector without copying it. Writes through a view change the
    // file, and the entry must not be erased or resized while views are in use.
    return std::make_unique<FakeMapping>(it->second);
  }
  std::unique_ptr<Mapping> scratch(std::uint64_t size) override {
    auto memory = std::make_unique<ScratchMapping>();
    memory->data.resize(static_cast<std::size_t>(size));
    return memory;
  }

 private:
  class FakeMapping : public Mapping {
   public:
    explicit FakeMapping(std::vector<std::uint8_t>& data) : data_(data) {}
    std::uint64_t size() const override { return data_.size(); }
    std::optional<std::span<std::uint8_t>> map(std::uint64_t offset, std::uint64_t length) override {
      // Compares against the remaining bytes because offset + length could wrap. With 10 bytes,
      // offset 8 and length 3 is refused, since 3 > 2.
      if (offset > data_.size() || length > data_.size() - offset) return std::nullopt;
      return std::span<std::uint8_t>(data_.data() + offset, static_cast<std::size_t>(length));
    }
    bool faulted() const override { return false; }

   private:
    std::vector<std::uint8_t>& data_;
  };

  class ScratchMapping : public Mapping {
   public:
    std::vector<std::uint8_t> data;
    std::uint64_t size() const override { return data.size(); }
    std::optional<std::span<std::uint8_t>> map(std::uint64_t offset, std::uint64_t length) override {
      if (offset > data.size() || length > data.size() - offset) return std::nullopt;
      return std::span<std::uint8_t>(data.data() + offset, static_cast<std::size_t>(length));
    }
    bool faulted() const override { return false; }
  };

  // Only lookups are trimmed, so keys in files must be stored without a trailing slash. "a//"
  // becomes "a"; "/" stays.
  static std::string Key(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }
};

}  // namespace callvane::test
