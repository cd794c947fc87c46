// The windowed program's compact XML face between real processes under Xvfb: qrz-stub as the
// XML service, callvane-lookup standing for Logger32, the window seen from outside on the display.
#include <gtest/gtest.h>

#include <string>

#include "WindowedProcessTest.h"
#include "platform/WindowSystem.h"

namespace callvane::test {
namespace {

using XmlFaceProcessTest = WindowedProcessTest;

constexpr const char* kCaption = "InternetCallsignLookup";

// The window is on the screen, viewable.
bool WindowShown(XDisplay& display) {
  const auto window = display.find(kCaption);
  return window && window->viewable;
}

// Red text in the window, where the call sign stands.
int RedPixels(XDisplay& display) {
  const auto window = display.find(kCaption);
  if (!window) return -1;
  const auto image = display.grab(window->id);
  return image ? image->count(0, 0, image->width, image->height, Reddish) : -1;
}

TEST_F(XmlFaceProcessTest, UserNameWithoutPasswordStillShowsTheWindowAndNoBrowserEngine) {
  Start("XML", /*with_password=*/false);
  EXPECT_TRUE(WaitFor([&] { return WindowShown(display); })) << callvane->err();
  EXPECT_FALSE(MapsLibrary(callvane->pid(), "libQt6WebEngineCore"));
  EXPECT_FALSE(StartsBrowserEngine(callvane->pid()));
}

TEST_F(XmlFaceProcessTest, CompactWindowShowsTheLookedUpCallSignWithoutTheBrowserEngine) {
  Start("XML");
  ASSERT_TRUE(WaitFor([&] { return WindowShown(display); })) << callvane->err();
  // The network library is opened by the first lookup, not before the window is up; the image
  // readers only when a picture is drawn.
  EXPECT_FALSE(MapsLibrary(callvane->pid(), "libcurl"));
  for (const char* reader : {"libqgif", "libqico", "libqjpeg"})
    EXPECT_FALSE(MapsLibrary(callvane->pid(), reader));

  // Restored by the user, the compact face takes its size: 3660 twips wide, at most 1500 high.
  const WindowHandle link_window = link().findWindow(kCaption);
  ASSERT_TRUE(link().postMessage(link_window, WM_SYSCOMMAND, SC_RESTORE, 0));
  ASSERT_TRUE(WaitFor([&] {
    const auto w = display.find(kCaption);
    return w && w->width == 3660 / 15;
  })) << "width "
      << display.find(kCaption)->width;
  EXPECT_LE(display.find(kCaption)->height, 1500 / 15);
  EXPECT_EQ(RedPixels(display), 0) << "no call sign before the first lookup";

  EXPECT_EQ(Lookup("ZZ9ZZZ").substr(0, 7), "ZZ9ZZZ|");
  // The call sign is drawn in red beside "Lookup Callsign :".
  EXPECT_TRUE(WaitFor([&] { return RedPixels(display) > 20; })) << RedPixels(display);
  EXPECT_NE(Log().find("ZZ9ZZZ"), std::string::npos);
  EXPECT_TRUE(MapsLibrary(callvane->pid(), "libcurl"));

  EXPECT_FALSE(MapsLibrary(callvane->pid(), "libQt6WebEngineCore"));
  EXPECT_FALSE(StartsBrowserEngine(callvane->pid()));
}

}  // namespace
}  // namespace callvane::test
