#pragma once

#include <QProxyStyle>

namespace callvane {

// The application's style with the menu bar's overflow picture read when it is first drawn:
// every menu bar asks for it when made, and reading it loads the image readers, which a
// window whose menus fit never needs.
class IconsWhenDrawnStyle : public QProxyStyle {
 public:
  QIcon standardIcon(StandardPixmap pixmap, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace callvane
