// The extended window with the real toolkit and its real browser: the fill shows in the
// widgets, an OpenStreetMap page runs the installed Leaflet, and the biography's scripts
// cannot read local files. Run under a display (xvfb-run).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <filesystem>
#include <fstream>
#include <string>

#include "../web/QtWait.h"
#include "app/Application.h"
#include "extended/ExtendedWindow.h"
#include "gui/QtEventLoop.h"
#include "gui/extended/ExtendedEngineBrowser.h"
#include "gui/extended/ExtendedPageBrowser.h"
#include "gui/extended/QtExtendedView.h"
#include "platform/headless/HeadlessFormView.h"
#include "platform/posix/PugiXmlParser.h"
#include "support/TempDir.h"
#include "support/TestPlatform.h"

namespace callvane::test {
namespace {

using C = ExtendedControl;

// Reads a local file from the page itself, while the page loads.
constexpr const char* kProbe =
    "<p id=\"probe\">none</p><script>var r;try{var x=new XMLHttpRequest();"
    "x.open('GET','ClearPage.html',false);x.send();r='read'}catch(e){r='blocked'}"
    "document.getElementById('probe').textContent=r;</script>";

std::string Reply() {
  return "<?xml version=\"1.0\" ?><QRZDatabase><Callsign><call>ZZ9ZZZ</call><class>E</class>"
         "<addr1>1 MAIN ST</addr1><country>USA</country><lat>41.700</lat><lon>-72.700</lon>"
         "<lotw>1</lotw><bio>40</bio></Callsign><Session><Key>k</Key></Session></QRZDatabase>";
}

class ExtendedWindowGuiTest : public testing::Test {
 protected:
  ExtendedWindowGuiTest() {
    // Tiles from a closed loopback port: no network, the page must load all the same.
    app.config.OsmTileBase = "http://127.0.0.1:9";
    app.config.NominatimBase = "http://127.0.0.1:9";
    app.config.XMLBase = "http://127.0.0.1:9";
    main_view.setText(MainControl::lblLookupCallsign, "ZZ9ZZZ");
    inet.responder = [](const std::string&) { return FetchResult{kProbe, 200, ""}; };
    browser.onDocumentComplete = [this](const std::string& address) { last_document = address; };
    window.Attach();
    std::ofstream(dir / "CallvaneExtended.ini", std::ios::binary)
        << "[Settings]\r\nMapset=OSM\r\nFindMapBy=0\r\nExtendedSetonTop=False\r\n";
  }

  QWidget* Widget(C c) { return view.window().widget(static_cast<int>(c)); }
  void Click(C c) { static_cast<QAbstractButton*>(Widget(c))->click(); }
  bool Loaded(const std::string& file) {
    return QtWaitFor([&] { return last_document.find(file) != std::string::npos; });
  }
  std::string Body() { return browser.bodyInnerHtml(); }

  TempDir dir;
  TestPlatform tp;
  QtEventLoop loop;
  PugiXmlParser parser;
  Platform platform{loop,       tp.clock,    tp.dialogs, tp.shell, tp.protector, tp.registry,
                    tp.windows, tp.instance, parser,     tp.inet,  tp.browser};
  HeadlessFormView<MainControl> main_view;
  Application app{platform, dir.path(), main_view};
  QtExtendedView view;
  // The engine linked in, as the module holds it.
  ExtendedPageBrowser browser{loop, view.browserHost(), [](WebSession& session, QWidget& host) {
                                return std::make_unique<ExtendedEngineBrowser>(session, &host);
                              }};
  FakeInternetTransfer inet;
  frmExtended window{app, view, browser, inet};
  std::string last_document;
};

TEST_F(ExtendedWindowGuiTest, ReplyShowsInTheWidgetsAndAnOsmMapRunsTheInstalledLeaflet) {
  app.state.LastXmlReply = Reply();
  Subsystems::Call(app.subsystems.ShowExtendedWindow);
  ASSERT_TRUE(QtWaitFor([&] { return view.window().isVisible(); }));
  EXPECT_EQ(view.window().windowTitle().toStdString(), "Callvane Extended Information");
  EXPECT_EQ(static_cast<QLineEdit*>(Widget(C::txtClass))->text().toStdString(), "E");
  EXPECT_EQ(static_cast<QLineEdit*>(Widget(C::txtLat))->text().toStdString(), "41.700");
  EXPECT_TRUE(Widget(C::cmdPicture1)->isVisible());
  EXPECT_FALSE(browser.created());  // no page shown yet, no engine

  Click(C::cmdPicture1);
  ASSERT_TRUE(Loaded("MapPage.html"));
  EXPECT_TRUE(QtWaitFor([&] { return Widget(C::WebBrowser1)->isVisible(); }));
  const std::string body = Body();
  // Leaflet ran: the map, its marker and the attribution OpenStreetMap asks for.
  EXPECT_NE(body.find("leaflet-container"), std::string::npos) << body;
  EXPECT_NE(body.find("leaflet-marker-icon"), std::string::npos) << body;
  EXPECT_NE(body.find("OpenStreetMap</a> contributors"), std::string::npos) << body;
  EXPECT_EQ(view.text(C::StatusBar), "Map Display by Lat/Long");
}

TEST_F(ExtendedWindowGuiTest, BiographyScriptsCannotReadLocalFiles) {
  app.state.LastXmlReply = Reply();
  Subsystems::Call(app.subsystems.ShowExtendedWindow);
  ASSERT_TRUE(Widget(C::cmdPicture3)->isVisible());
  Click(C::cmdPicture3);
  ASSERT_TRUE(Loaded("BioPage.html"));
  EXPECT_NE(Body().find("<p id=\"probe\">blocked</p>"), std::string::npos) << Body();

  // The same script in a page of the program's own reads it: the block is the biography's.
  { std::ofstream(dir / "Own.html") << "<html><body>" << kProbe << "</body></html>"; }
  browser.navigate((dir / "Own.html").string());
  ASSERT_TRUE(Loaded("Own.html"));
  EXPECT_NE(Body().find("<p id=\"probe\">read</p>"), std::string::npos) << Body();
}

TEST_F(ExtendedWindowGuiTest, AddressLabelCopiesWhatTheUserTyped) {
  app.state.LastXmlReply = Reply();
  Subsystems::Call(app.subsystems.ShowExtendedWindow);
  Click(C::cmdPicture0);
  auto* label = static_cast<QPlainTextEdit*>(Widget(C::txtAddresslabel));
  ASSERT_TRUE(QtWaitFor([&] { return label->isVisible(); }));
  EXPECT_EQ(label->toPlainText().toStdString(), " \n1 MAIN ST\n,  \nUSA");
  label->setPlainText(QStringLiteral("ANN\nPO BOX 1"));
  Click(C::cmdCopyToClipboard);
  EXPECT_EQ(tp.dialogs.clipboard, "ANN\r\nPO BOX 1");
  Click(C::cmdCloseBottom);
  EXPECT_TRUE(QtWaitFor([&] { return !label->isVisible(); }));
}

}  // namespace
}  // namespace callvane::test
