/*
 * Builds the five plain-text labels of the About window and registers them with the form window,
 * which reports their clicks; texts and positions are not set here.
 */
#include "gui/QtAboutView.h"

#include <QFont>
#include <QLabel>
#include <QMenuBar>

namespace callvane {

QtAboutView::QtAboutView() {
  QtFormWindow& w = window();
  QFont font(QStringLiteral("Sans Serif"));
  font.setPixelSize(11);
  w.setFont(font);
  w.menuBar()->hide();
  for (AboutControl c : {AboutControl::Label1, AboutControl::Label2, AboutControl::Label3,
                         AboutControl::Label4, AboutControl::Label5}) {
    auto* label = new QLabel(w.client());
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const bool link = c == AboutControl::Label3 || c == AboutControl::Label5;
    if (link) {
      QFont underlined = font;
      underlined.setUnderline(true);
      label->setFont(underlined);
      label->setCursor(Qt::PointingHandCursor);
    }
    // Passing link as the last argument makes just the two link labels report mouse moves.
    w.addControl(static_cast<int>(c), label, link);
  }
}

}  // namespace callvane
