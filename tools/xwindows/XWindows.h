#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace callvane::test {

// What another program shows on an X display, seen from outside as a user would: its
// top-level windows and their pixels. For tests and screenshots under Xvfb.
class XDisplay {
 public:
  struct Window {
    std::uint32_t id = 0;
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
  };
  struct Image {
    int width = 0, height = 0;
    // 0xRRGGBB, row by row.
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // Pixels in the rectangle whose colour satisfies the test.
    template <typename Test>
    int count(int left, int top, int w, int h, Test test) const {
      int n = 0;
      for (int y = std::max(0, top); y < std::min(height, top + h); ++y)
        for (int x = std::max(0, left); x < std::min(width, left + w); ++x) n += test(at(x, y)) ? 1 : 0;
      return n;
    }
  };

  // The display of $DISPLAY.
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool connected() const { return connection_ != nullptr; }
  // The root window's children that carry a name.
  std::vector<Window> topLevels();
  std::optional<Window> find(const std::string& name);
  // The window's own area as it is on the screen; nothing when it is not viewable.
  std::optional<Image> grab(std::uint32_t window);

 private:
  xcb_connection_t* connection_ = nullptr;
  std::uint32_t root_ = 0;
};

// Colour tests.
inline bool Reddish(std::uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return r > 150 && g < 110 && b < 110;
}

}  // namespace callvane::test
