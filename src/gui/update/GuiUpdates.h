#pragma once

#include <memory>

namespace callvane {

class Application;

// The windowed program's updates: the check after lookups and from the About window, and the
// download window on Qt with its own transfer, signature check and installer start. A copy
// that cannot replace its own files (installed by a package) says so instead of downloading.
class GuiUpdates {
 public:
  explicit GuiUpdates(Application& app);
  ~GuiUpdates();
  GuiUpdates(const GuiUpdates&) = delete;
  GuiUpdates& operator=(const GuiUpdates&) = delete;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace callvane
