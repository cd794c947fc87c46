#pragma once

class QWidget;

namespace callvane {

class OnDemandWebBrowser;

// Makes the browser when its place on the window is first shown, so that it is ready as the
// user sees it. The watch ends at the first show or with the place.
void CreateWhenShown(QWidget& place, OnDemandWebBrowser& browser);

}  // namespace callvane
