#pragma once

#include <string>

#include "gui/QtFormView.h"
#include "update/DownloadWindow.h"

class QPlainTextEdit;
class QProgressBar;

namespace callvane {

// The download window on Qt: the prompt, OK and Cancel, the log of the download and a
// progress bar whose value is the presenter's text for it.
class QtDownloadView : public QtFormView<DownloadControl> {
 public:
  QtDownloadView();

  void setText(DownloadControl c, const std::string& text) override;
  std::string text(DownloadControl c) const override;

 private:
  QPlainTextEdit* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  // The log as the presenter wrote it (CR LF), which the text box shows with plain line breaks.
  std::string log_;
};

}  // namespace callvane
