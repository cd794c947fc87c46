// xshot NAME FILE.png: waits (up to 20 s) for the top-level window of that name to be on the X
// display, then saves what it shows as a PNG. For the screenshots under Xvfb.
#include <QImage>
#include <chrono>
#include <cstdio>
#include <thread>

#include "XWindows.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: xshot WINDOW-NAME FILE.png\n");
    return 64;
  }
  callvane::test::XDisplay display;
  if (!display.connected()) {
    std::fprintf(stderr, "xshot: cannot open the display\n");
    return 1;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    const auto window = display.find(argv[1]);
    if (window && window->viewable) {
      // Let it finish painting.
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      if (const auto image = display.grab(window->id)) {
        QImage picture(image->width, image->height, QImage::Format_RGB32);
        for (int y = 0; y < image->height; ++y)
          for (int x = 0; x < image->width; ++x) picture.setPixel(x, y, image->at(x, y));
        if (picture.save(QString::fromLocal8Bit(argv[2]), "PNG")) return 0;
        std::fprintf(stderr, "xshot: cannot write %s\n", argv[2]);
        return 1;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::fprintf(stderr, "xshot: no window named %s\n", argv[1]);
  return 1;
}
