#pragma once

#include <ostream>
#include <string>

#include "platform/headless/HeadlessFormView.h"
#include "update/DownloadWindow.h"

namespace callvane {

// The download window without a display: its log lines go to err as they are added, and the
// progress of the file being fetched is one line that is rewritten in place.
class HeadlessDownloadView : public HeadlessFormView<DownloadControl> {
 public:
  explicit HeadlessDownloadView(std::ostream& err) : err_(err) {}

  void setText(DownloadControl c, const std::string& text) override {
    if (c == DownloadControl::Status) {
      const std::string before = this->text(c);
      if (text.compare(0, before.size(), before) == 0) {
        EndProgressLine();
        std::string added = text.substr(before.size());
        for (std::size_t end; (end = added.find("\r\n")) != std::string::npos; added.erase(0, end + 2))
          err_ << "callvane: " << added.substr(0, end) << "\n";
        if (!added.empty()) err_ << "callvane: " << added << "\n";
      }
    } else if (c == DownloadControl::ProgressBar1 && isVisible(c) && !text.empty() &&
               (text != this->text(c) || !progress_line_)) {
      err_ << "\rcallvane: " << text << "% " << std::flush;
      progress_line_ = true;
    }
    HeadlessFormView<DownloadControl>::setText(c, text);
  }
  void setVisible(DownloadControl c, bool visible) override {
    if (c == DownloadControl::ProgressBar1 && !visible) EndProgressLine();
    HeadlessFormView<DownloadControl>::setVisible(c, visible);
  }

 private:
  void EndProgressLine() {
    if (progress_line_) err_ << "\n";
    progress_line_ = false;
  }
  std::ostream& err_;
  bool progress_line_ = false;
};

}  // namespace callvane
