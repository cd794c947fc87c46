#pragma once

namespace callvane {

// Counts the program's own changes to a window while it makes them, so that the events they
// raise are not reported as the user's.
class OwnChange {
 public:
  explicit OwnChange(int& depth) : depth_(depth) { ++depth_; }
  ~OwnChange() { --depth_; }
  OwnChange(const OwnChange&) = delete;
  OwnChange& operator=(const OwnChange&) = delete;

 private:
  int& depth_;
};

}  // namespace callvane
