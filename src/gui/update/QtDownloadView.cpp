/*
 * Creates the download window's controls and gives text a different meaning for each kind. The
 * progress bar takes it as a number, the log keeps an exact copy beside what it shows, and the
 * rest goes to QtFormView with plain line breaks.
 */
#include "gui/update/QtDownloadView.h"

#include <QFont>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>

namespace callvane {

QtDownloadView::QtDownloadView() {
  QtFormWindow& w = window();
  QFont font(QStringLiteral("Sans Serif"));
  font.setPixelSize(11);
  w.setFont(font);
  w.menuBar()->hide();
  auto* prompt = new QLabel(w.client());
  prompt->setTextFormat(Qt::PlainText);
  prompt->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  w.addControl(static_cast<int>(DownloadControl::lblClickOK), prompt);
  w.addControl(static_cast<int>(DownloadControl::cmdDownloadUpdates0), new QPushButton(w.client()));
  w.addControl(static_cast<int>(DownloadControl::cmdDownloadUpdates1), new QPushButton(w.client()));
  progress_ = new QProgressBar(w.client());
  progress_->setRange(0, 100);
  w.addControl(static_cast<int>(DownloadControl::ProgressBar1), progress_);
  status_ = new QPlainTextEdit(w.client());
  status_->setReadOnly(true);
  status_->setLineWrapMode(QPlainTextEdit::NoWrap);
  w.addControl(static_cast<int>(DownloadControl::Status), status_);
}

void QtDownloadView::setText(DownloadControl c, const std::string& text) {
  if (c == DownloadControl::ProgressBar1) {
    bool ok = false;
    const int value = QString::fromStdString(text).toInt(&ok);
    // Text that is not a whole number counts as 0, and others are held to the range: "150" shows
    // 100 and "-5" shows 0.
    progress_->setValue(ok ? std::clamp(value, 0, 100) : 0);
    return;
  }
  if (c == DownloadControl::Status) {
    // Kept unchanged so that text() returns the log with its CR LF, whatever the box does to it.
    log_ = text;
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    status_->setPlainText(shown);
    // Replacing the text puts the view back at the top; this brings the newest lines into sight.
    status_->verticalScrollBar()->setValue(status_->verticalScrollBar()->maximum());
    return;
  }
  // Labels break lines at LF.
  std::string shown = text;
  // Only the CR is erased, so "a\r\nb" becomes "a\nb".
  for (std::size_t at; (at = shown.find("\r\n")) != std::string::npos;) shown.erase(at, 1);
  QtFormView<DownloadControl>::setText(c, shown);
}

std::string QtDownloadView::text(DownloadControl c) const {
  // Reads back the clamped value, not the text that was set.
  if (c == DownloadControl::ProgressBar1) return std::to_string(progress_->value());
  if (c == DownloadControl::Status) return log_;
  return QtFormView<DownloadControl>::text(c);
}

}  // namespace callvane
