#pragma once

#include <thread>

namespace callvane {

// Loads the system's font configuration on a thread of its own, so that reading it overlaps
// the Qt application's connection to the display: the first window's text then waits only
// for what is left. Start it after the environment is settled (the loader reads it); wait()
// before the first widget with text is made, so that Qt never loads the configuration twice.
class FontConfigWarmUp {
 public:
  FontConfigWarmUp();
  ~FontConfigWarmUp();
  FontConfigWarmUp(const FontConfigWarmUp&) = delete;
  FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

  void wait();

 private:
  std::thread thread_;
};

}  // namespace callvane
