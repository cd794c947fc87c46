// The download window over fakes: the transfer answers by address, the installer's start is
// recorded (and shows its window), files are real in a temporary program folder, signatures
// are made by minisign and checked by libsodium.
#include "update/DownloadWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/IniFile.h"
#include "platform/ProgramStarter.h"
#include "platform/headless/HeadlessFormView.h"
#include "platform/posix/PosixMappedFile.h"
#include "platform/posix/PosixOutputFolders.h"
#include "platform/posix/SodiumSignatureVerifier.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/TestPlatform.h"
#include "update/DownloadTexts.h"
#include "update/UpdateCheck.h"

namespace callvane {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunProgram;
using test::TempDir;
using test::WriteFile;
using D = DownloadControl;

constexpr const char* kBase = "http://127.0.0.1:9";
// Replies are stored under these addresses, so they have to match letter for letter what the
// window asks for; an address without a reply ends as a failed transfer.
const std::string kUpdater = std::string(kBase) + "/files/CallvaneUpdater.exe";
const std::string kArchive = std::string(kBase) + "/files/Callvane.zip";

// Requests end when the loop next runs, as the real control's do.
class AnsweringTransfer : public test::FakeInternetTransfer {
 public:
  explicit AnsweringTransfer(EventLoop& loop) : loop_(loop) {}
  void execute(const std::string& url, const std::string& operation, const std::string& body,
               const std::string& headers) override {
    // The base class handles the request first. The headers of the previous request are then
    // dropped, so an address without a reply leaves none behind.
    FakeInternetTransfer::execute(url, operation, body, headers);
    reply_headers.clear();
    // An empty address means the one already set on the control.
    const std::string target = url.empty() ? this->url() : url;
    const auto it = replies.find(target);
    if (it != replies.end() && it->second.ok()) {
      const std::string status = it->second.status == 404 ? "404 Not Found" : "200 OK";
      // The status line is packed into the key: for a body of 15 bytes, "HTTP/1.1 200
      // OK\r\nContent-Length" joined with ": 15" reads as two proper header lines. The plain key
      // below it answers a lookup by name.
      reply_headers["HTTP/1.1 " + status + "\r\nContent-Length"] = std::to_string(it->second.body.size());
      reply_headers["Content-Length"] = std::to_string(it->second.body.size());
    }
    // Completion is posted and not called directly, so execute returns to its caller before the
    // transfer reports its end.
    loop_.post([this] { completeExecute(); });
  }
  // Every header line in one text.
  std::string getHeader(const std::string& name) const override {
    if (!name.empty()) return FakeInternetTransfer::getHeader(name);
    std::string all;
    // Only keys that begin with a status line are joined; taking the plain Content-Length key as
    // well would list that header twice.
    for (const auto& [k, v] : reply_headers)
      if (k.rfind("HTTP/", 0) == 0) all = k + ": " + v + "\r\n" + all;
    return all;
  }

 private:
  EventLoop& loop_;
};

// Stands for the loaded main window.
class OtherForm : public Form {
 public:
  std::string formName() const override { return "wndCallvane"; }
  // Unloading does nothing, so the form stays loaded whatever happens in the test.
  void Unload() override {}
};

// The installer "starts" by showing its window.
class RecordingStarter : public ProgramStarter {
 public:
  explicit RecordingStarter(WindowSystem& windows) : windows_(windows) {}
  // Records the program and its arguments, ignores the third path, and creates the window before
  // returning, so whoever looks for the installer's window after a successful start finds it at
  // once.
  bool start(const fs::path& program, const std::vector<std::string>& args, const fs::path&) override {
    started.push_back({program, args});
    windows_.createWindow("CallvaneUpdater", [](WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) {
      return std::intptr_t{0};
    });
    return true;
  }
  struct Start {
    fs::path program;
    std::vector<std::string> args;
  };
  std::vector<Start> started;

 private:
  WindowSystem& windows_;
};

// Joins the update check and the download window over one Application. Members are built in the
// order of their declaration, so whatever app and window refer to has to stand above them. The
// constructor body then does the wiring and makes a fresh key pair for each test.
class DownloadWindowTest : public testing::Test {
 public:
  DownloadWindowTest() {
    app.config.UpdateBase = kBase;
    check.Wire(app.subsystems);
    // Through this callback a click on the menu item in check leads to the window under test.
    check.ShowDownload = [this] { window.Show(); };
    // The request is only counted, so a test can tell whether and how often the window asked for
    // all forms to be unloaded.
    window.UnloadAllForms = [this] { ++unload_all; };
    // The main window stays loaded, so closing this one does not end the program.
    app.forms.add(main_window);
    std::string out, err;
    // -G makes a key pair and -W leaves the secret key without a password, so the signing runs in
    // Serve do not stop to ask for one.
    EXPECT_EQ(RunProgram(MINISIGN_BIN,
                         {"-G", "-W", "-p", (keys / "k.pub").string(), "-s", (keys / "k.key").string()}, &out,
                         &err),
              0)
        << err;
    // The whole text of the public key file goes into the configuration, its comment line
    // included.
    app.config.UpdatePublisherKey = ReadFile(keys / "k.pub");
  }

  // Serves a file and its signature by the publisher.
  void Serve(const std::string& url, const std::string& content, bool signed_too = true) {
    inet.replies[url] = FetchResult{content, 200, ""};
    if (!signed_too) return;
    // The content is signed as a file in the key folder, and minisign puts the signature beside it
    // as payload.minisig. The next call overwrites both, so the signature is read into the replies
    // at once.
    WriteFile(keys / "payload", content);
    std::string out, err;
    EXPECT_EQ(
        RunProgram(MINISIGN_BIN, {"-S", "-s", (keys / "k.key").string(), "-m", (keys / "payload").string()},
                   &out, &err),
        0)
        << err;
    inet.replies[url + ".minisig"] = FetchResult{ReadFile(keys / "payload.minisig"), 200, ""};
  }
  void Serve404(const std::string& url) {
    // The reply has a page as its body, so the window has to go by the status and cannot rely on
    // an empty answer.
    inet.replies[url] = FetchResult{"<html><body><h1>404 Not Found</h1></body></html>", 404, ""};
  }
  // The menu item's click: Update.cfg written, the window shown; then the user's OK.
  void Consent() {
    // Tests read the outcome right after this call, so the click is expected to run the whole
    // download before it returns.
    check.mnuUpdateAvailable_Click();
    view.click(D::cmdDownloadUpdates0);
  }
  std::string Zip(const std::vector<std::pair<std::string, std::string>>& files) {
    // The files are laid out in a temporary tree and zip runs inside it on ".", so the entries get
    // relative names such as doc/CHANGES.txt.
    TempDir src;
    for (const auto& [name, data] : files) {
      fs::create_directories((src.path() / name).parent_path());
      WriteFile(src.path() / name, data);
    }
    std::string out, err;
    EXPECT_EQ(
        RunProgram("/usr/bin/zip", {"-q", "-r", (keys / "a.zip").string(), "."}, &out, &err, src.path()), 0);
    std::string zip = ReadFile(keys / "a.zip");
    // zip adds to an archive that already exists; one left here would bring its entries into the
    // result of the next call.
    fs::remove(keys / "a.zip");
    return zip;
  }
  // The view belongs to the fixture, so the log can still be read after the window has unloaded.
  std::string Log() const { return view.text(D::Status); }

  TempDir dir;
  // Keys and signing files have a folder of their own, so they do not turn up when a test lists
  // the program folder.
  TempDir keys;
  test::TestPlatform tp;
  Platform platform = tp.platform();
  HeadlessFormView<MainControl> main_view;
  Application app{platform, dir.path(), main_view};
  UpdateCheck check{app};
  AnsweringTransfer inet{tp.loop};
  SodiumSignatureVerifier verifier;
  RecordingStarter starter{tp.windows};
  PosixMappedFile files;
  PosixOutputFolders folders;
  HeadlessFormView<DownloadControl> view;
  DownloadWindow window{app, view, {inet, verifier, starter, files, folders}};
  int unload_all = 0;
  OtherForm main_window;
};

TEST_F(DownloadWindowTest, AsksFirstAndCancelDeclinesForLaterChecks) {
  check.mnuUpdateAvailable_Click();
  EXPECT_TRUE(view.windowVisible());
  EXPECT_EQ(view.caption(), download_text::kPromptCaption);
  EXPECT_EQ(view.text(D::lblClickOK), "UPDATE AVAILABLE!\r\nClick OK to Download and install Updates");
  EXPECT_EQ(view.windowGeometry().height, 1800);
  EXPECT_FALSE(view.isVisible(D::ProgressBar1));
  EXPECT_TRUE(view.topMost());
  view.click(D::cmdDownloadUpdates1);
  // The refusal is kept in the settings, while the menu item stays visible so that the user can
  // still come back to the update.
  EXPECT_EQ(app.settings.ReadIniValue("AskedAboutUpdate", ""), "True");
  EXPECT_TRUE(main_view.isVisible(MainControl::mnuUpdateAvailable));
  EXPECT_FALSE(window.loaded());
  EXPECT_TRUE(inet.executed.empty());
  EXPECT_EQ(window.outcome(), DownloadWindow::Outcome::Declined);
}

TEST_F(DownloadWindowTest, InstallsTheWholeRoad) {
  // A longer file of the same name is replaced by exactly the new bytes.
  WriteFile(dir / "CallvaneUpdater.exe", std::string(5000, 'x'));
  Serve(kUpdater, "installer bytes");
  Serve(kArchive, Zip({{"callvane", "new program"}, {"doc/CHANGES.txt", "changes"}}));
  Consent();
  EXPECT_EQ(view.windowGeometry().height, 3615);
  EXPECT_EQ(view.caption(), download_text::kBusyCaption);
  ASSERT_EQ(window.outcome(), DownloadWindow::Outcome::Installing) << Log();
  EXPECT_EQ(ReadFile(dir / "CallvaneUpdater.exe"), "installer bytes");
  EXPECT_EQ(ReadFile(dir / "Temp" / "callvane"), "new program");
  EXPECT_EQ(ReadFile(dir / "Temp" / "doc" / "CHANGES.txt"), "changes");
  ASSERT_EQ(starter.started.size(), 1u);
  EXPECT_EQ(starter.started[0].program, dir / "CallvaneUpdater.exe");
  EXPECT_EQ(starter.started[0].args, (std::vector<std::string>{"--home", dir.path().string()}));
  EXPECT_EQ(unload_all, 1);
  // The range starts at 0 although a file of 5000 bytes with that name exists: the old file is
  // replaced and not continued.
  EXPECT_EQ(inet.executed[0].headers, "Range: bytes=0-\r\n");
  const std::string log = Log();
  // "installer bytes" is 15 characters long, which is the count the log has to show.
  EXPECT_NE(log.find("Downloading: " + kUpdater + "\r\nDownload Complete!\r\nWriting: " +
                     (dir / "CallvaneUpdater.exe").string() + " -  15 bytes\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("UnZipping: " + (dir / "Callvane.zip").string() + "\r\n"), std::string::npos) << log;
  EXPECT_EQ(view.text(D::ProgressBar1), "100");
  EXPECT_FALSE(view.isVisible(D::ProgressBar1));
}

TEST_F(DownloadWindowTest, AnArchiveNamedOtherThanZipIsFetchedButNotUnpacked) {
  app.config.UpdateBase = kBase;
  Serve(kUpdater, "installer bytes");
  // The name differs from the usual one only in its capital Z, which is enough to keep the archive
  // from being unpacked.
  const std::string other = std::string(kBase) + "/files/Callvane.Zip";
  Serve(other, Zip({{"callvane", "new"}}));
  check.mnuUpdateAvailable_Click();
  // Update.cfg as a server might list it.
  WriteFile(dir / "Update.cfg",
            "\r\n" + dir.path().string() + "\r\n2\r\n" + kUpdater + "\r\n" + other + "\r\n");
  // Closing and showing the window again makes it start from the list just written, whatever it
  // took from the earlier one.
  window.Unload();
  window.Show();
  view.click(D::cmdDownloadUpdates0);
  EXPECT_TRUE(fs::exists(dir / "Callvane.Zip"));
  EXPECT_FALSE(fs::exists(dir / "Temp"));
  EXPECT_EQ(Log().find("UnZipping"), std::string::npos);
}

// What goes wrong on the way: nothing half-written stays, nothing is started, the user is told.
TEST_F(DownloadWindowTest, FailuresLeaveNoFileAndStartNothing) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; each gets the
    // fixture as its argument.
    void (*serve)(DownloadWindowTest&);
    const char* box_title;
    const char* box_text;  // a part of it
    const char* logged;
  };
  const Case cases[] = {
      {"UpdaterNotOnTheServer", [](DownloadWindowTest& t) { t.Serve404(kUpdater); }, "Download Error!",
       "CallvaneUpdater.exe is missing on the server! Please notify Callvane support of this so it can be "
       "taken "
       "care of.",
       "Source: File Not Found\r\n"},
      {"TransferFails", [](DownloadWindowTest&) {}, "File transfer failed", "Connection refused",
       "Source: transfer failed\r\n"},
      {"LargerThanTheBound",
       [](DownloadWindowTest& t) {
         // With a bound of 1000, a body of 1001 bytes is the smallest that has to be refused.
         t.window.maxDownloadBytes = 1000;
         t.Serve(kUpdater, std::string(1001, 'x'));
       },
       "File transfer failed", download_text::kTooLarge, "could not be written"},
      {"NoSignature", [](DownloadWindowTest& t) { t.Serve(kUpdater, "installer", false); }, "Callvane",
       "The update could not be verified: CallvaneUpdater.exe has no signature", "no signature"},
      {"SignatureOfOtherBytes",
       [](DownloadWindowTest& t) {
         // Serve signs the first content; swapping the body afterwards leaves a genuine signature
         // that belongs to other bytes.
         t.Serve(kUpdater, "installer");
         t.inet.replies[kUpdater].body = "installer, changed";
       },
       "Callvane", "The update could not be verified: CallvaneUpdater.exe", "refused"},
      {"NoPublisherKey", [](DownloadWindowTest& t) { t.app.config.UpdatePublisherKey = "not a key"; },
       "Callvane", "No update can be installed", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a clean folder, no replies, no boxes, the real key and the normal
    // bound. This has to come before c.serve, which changes some of these.
    fs::remove_all(dir / "Temp");
    fs::remove(dir / "CallvaneUpdater.exe");
    inet.replies.clear();
    tp.dialogs.boxes.clear();
    app.config.UpdatePublisherKey = ReadFile(keys / "k.pub");
    window.maxDownloadBytes = DownloadWindow::kMaxDownloadBytes;
    c.serve(*this);
    // The archive is served properly in each case, so the cause of a failure lies with the updater
    // or the key.
    Serve(kArchive, Zip({{"callvane", "new"}}));
    Consent();
    EXPECT_EQ(window.outcome(), DownloadWindow::Outcome::Failed);
    EXPECT_FALSE(window.loaded());
    // This stops the test before back() would be called on an empty list.
    ASSERT_FALSE(tp.dialogs.boxes.empty()) << Log();
    EXPECT_EQ(tp.dialogs.boxes.back().title, c.box_title);
    EXPECT_NE(tp.dialogs.boxes.back().text.find(c.box_text), std::string::npos)
        << tp.dialogs.boxes.back().text;
    EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    // The starter and the counter are not cleared between cases, so a start in an earlier case
    // would show here too.
    EXPECT_TRUE(starter.started.empty());
    EXPECT_EQ(unload_all, 0);
    // Only the update list and the settings may remain; a partial download, a signature file or
    // the Temp folder would fail here.
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_TRUE(entry.path().filename() == "Update.cfg" || entry.path().filename() == "Callvane.ini")
          << entry.path();
  }
}

}  // namespace
}  // namespace callvane
