// The extended window of the windowed program between real processes under Xvfb: qrz-stub as
// the XML service, callvane-lookup standing for Logger32, the window seen from outside.
#include <gtest/gtest.h>

#include <string>

#include "WindowedProcessTest.h"
#include "app/Settings.h"

namespace callvane::test {
namespace {

using ExtendedWindowProcessTest = WindowedProcessTest;

constexpr const char* kCaption = "Callvane Extended Information";

// The call sign's dark blue on white, in the window's top left corner where it stands.
int CallsignPixels(XDisplay& display) {
  const auto window = display.find(kCaption);
  if (!window || !window->viewable) return -1;
  const auto image = display.grab(window->id);
  if (!image) return -1;
  return image->count(0, 0, 125, 60, [](std::uint32_t rgb) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return r < 80 && g < 80 && b > 120;
  });
}

TEST_F(ExtendedWindowProcessTest, LookupWithAlwaysShowExtendedOpensTheFilledWindow) {
  Prepare("XML");
  Settings(home).WriteIniValue("AlwaysShowExtended", "True");
  StartCallvane(CALLVANE_BIN, {"--home", home.string()});
  EXPECT_FALSE(display.find(kCaption).has_value());

  EXPECT_EQ(Lookup("ZZ9ZZZ").substr(0, 7), "ZZ9ZZZ|");
  ASSERT_TRUE(WaitFor([&] { return CallsignPixels(display) > 20; }))
      << CallsignPixels(display) << callvane->err();
  // The biography came with the fill; no page is shown yet, so no browser engine runs.
  EXPECT_NE(ReadFile(home / "BioPage.html").find("John has been licensed since 1990"), std::string::npos);
  EXPECT_NE(ReadFile(home / "CallvaneExtended.ini").find("Mapset=OSM"), std::string::npos);
  EXPECT_FALSE(StartsBrowserEngine(callvane->pid()));
}

}  // namespace
}  // namespace callvane::test
