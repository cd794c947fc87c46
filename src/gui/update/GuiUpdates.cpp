/*
 * Joins the update check to the download window. When the check asks for a download, the window
 * opens if this copy can update itself; otherwise a message names the newer version and the
 * reason.
 */
#include "gui/update/GuiUpdates.h"

#include "app/Application.h"
#include "app/Version.h"
#include "gui/ViewWhenUsed.h"
#include "gui/update/QtDownloadView.h"
#include "platform/Dialogs.h"
#include "platform/posix/CurlInternetTransfer.h"
#include "platform/posix/InstallFolder.h"
#include "platform/posix/PosixMappedFile.h"
#include "platform/posix/PosixOutputFolders.h"
#include "platform/posix/PosixProgramStarter.h"
#include "platform/posix/SodiumSignatureVerifier.h"
#include "update/DownloadWindow.h"
#include "update/UpdateCheck.h"

namespace callvane {

// Members are built in this order and destroyed in reverse. download is constructed from the ones
// above it, so it has to stay last.
struct GuiUpdates::Parts {
  explicit Parts(Application& app)
      : inet(app.platform.loop, TransferLimits{std::chrono::seconds(15), std::chrono::minutes(30),
                                               DownloadWindow::kMaxDownloadBytes}),
        check(app),
        download(app, view, {inet, verifier, starter, files, folders}) {}
  CurlInternetTransfer inet;
  SodiumSignatureVerifier verifier;
  PosixProgramStarter starter;
  PosixMappedFile files;
  PosixOutputFolders folders;
  UpdateCheck check;
  ViewWhenUsed<QtDownloadView, DownloadControl> view;
  DownloadWindow download;
};

GuiUpdates::GuiUpdates(Application& app) : parts_(std::make_unique<Parts>(app)) {
  Parts& p = *parts_;
  p.check.Wire(app.subsystems);
  // p refers to the heap object that parts_ owns, so it stays valid after the constructor returns.
  // app is held by reference too and must outlive the callback.
  p.check.ShowDownload = [&app, &p] {
    const std::string why_not = WhyNotSelfUpdating(app.settings.programFolder());
    if (why_not.empty()) {
      p.download.Show();
      return;
    }
    app.platform.dialogs.messageBox("Callvane " + p.check.newestVersion() + " is available (this is " +
                                        ProgramVersion() + "). " + why_not,
                                    Dialogs::Buttons::Ok, Dialogs::Icon::Information, kProgramTitle);
  };
}

// Defined here, where Parts is complete, as unique_ptr needs that to delete it.
GuiUpdates::~GuiUpdates() = default;

}  // namespace callvane
