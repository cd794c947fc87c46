// The whole update between real processes over loopback: qrz-stub as lookup service and update
// server (files signed by minisign at test time), callvane run from its program folder,
// callvane-lookup standing for Logger32, `callvane --update` for the user's consent, and the
// installer callvane-updater as the server hands it out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/IniFile.h"
#include "app/MainWindow.h"
#include "app/Settings.h"
#include "platform/WindowSystem.h"
#include "support/ProcessTest.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace callvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes a file, making its folders.
void Put(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  WriteFile(p, content);
}

constexpr const char* kUser = "ZZ1TEST";
constexpr const char* kPassword = "update-test-pw";

void Copy(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

void RunOk(const std::string& program, const std::vector<std::string>& args, const std::string& dir = {}) {
  std::string out, err;
  ASSERT_EQ(RunProgram(program, args, &out, &err, dir), 0) << program << ": " << err;
}

// A minisign key pair without a password.
struct Signer {
  Signer(const fs::path& dir, const std::string& name)
      : pub(dir / (name + ".pub")), sec(dir / (name + ".key")) {
    RunOk(MINISIGN_BIN, {"-G", "-W", "-p", pub.string(), "-s", sec.string()});
  }
  void Sign(const fs::path& file) const {
    RunOk(MINISIGN_BIN, {"-S", "-s", sec.string(), "-t", "callvane release", "-m", file.string()});
  }
  // The key line as the setting holds it.
  std::string KeyLine() const {
    const std::string text = ReadFile(pub);
    const std::size_t nl = text.find('\n');
    return text.substr(nl + 1, text.find('\n', nl + 1) - nl - 1);
  }
  fs::path pub, sec;
};

// The new version: a callvane that notes each start, then runs the real program.
const char* kNewCallvane =
    "#!/bin/sh\n"
    "echo \"$@\" >> \"$(dirname \"$0\")/restarted.txt\"\n"
    "exec \"$(dirname \"$0\")/callvane.bin\" \"$@\"\n";

class UpdateInstallTest : public ProcessTest {
 protected:
  UpdateInstallTest() {
    // The program folder as a user unpacks it: the program beside its settings.
    Copy(CALLVANE_BIN, home / "callvane");
    Put(home / "README.txt", "version 1.1.53\n");
    // The release of the next version, as the maker builds and signs it.
    Put(release / "callvane", kNewCallvane);
    chmod((release / "callvane").c_str(), 0755);
    Copy(CALLVANE_BIN, release / "callvane.bin");
    Put(release / "README.txt", "version 1.1.54\n");
    Put(release / "doc" / "CHANGES.txt", "1.1.54: updates install themselves\n");
    fs::create_directories(files);
    RunOk("/usr/bin/zip", {"-q", "-r", (files / "Callvane.zip").string(), "."}, release.string());
    Copy(UPDATER_BIN, files / "CallvaneUpdater.exe");
    publisher.Sign(files / "Callvane.zip");
    publisher.Sign(files / "CallvaneUpdater.exe");
  }

  ~UpdateInstallTest() override { CloseRestarted(); }

  // The stub serving the release, callvane configured for XML and started from its folder.
  void Start(const std::string& key_line) {
    StartStub(STUB_BIN, {"--user", kUser, "--password", kPassword, "--update-version", "1.1.54",
                         "--update-files", files.string()});
    PrepareHome();
    WriteIniFile(Settings(home).iniPath(), "Config", "UpdatePublisherKey", key_line);
    ASSERT_TRUE(Configure((home / "callvane").string(), "XML", kUser, kPassword));
    StartCallvane((home / "callvane").string(), {"--headless", "--home", home.string()});
    // A lookup finds the newer version; the user is told the command that installs it.
    std::string record, err;
    ASSERT_EQ(Lookup(LOOKUP_BIN, "ZZ9ZZZ", &record, &err), 0) << err;
    EXPECT_EQ(record.substr(0, 7), "ZZ9ZZZ|");
    const std::string command_told = "To install it run: callvane --home '" + home.string() + "' --update";
    ASSERT_TRUE(WaitFor([&] { return callvane->err().find(command_told) != std::string::npos; }, 10s))
        << callvane->err();
  }

  // The user's consent: callvane --update. Its exit status.
  int Consent() {
    update = std::make_unique<Subprocess>(
        (home / "callvane").string(),
        std::vector<std::string>{"--headless", "--home", home.string(), "--update"}, work.string());
    return update->wait(90000);
  }

  // A callvane started by the installer is no child of ours: closed through its window.
  void CloseRestarted() {
    if (callvane && callvane->running()) return;
    const WindowHandle w = link().findWindow(MainWindow::kCaption);
    if (w == 0) return;
    link().postMessage(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    WaitFor([&] { return link().findWindow(MainWindow::kCaption) == 0; }, 10s);
  }

  std::string Ini(const std::string& key) { return Settings(home).ReadIniValue(key, "<none>"); }

  fs::path release = base_dir / "release";
  fs::path files = base_dir / "files";
  TempDir keys;
  Signer publisher{keys.path(), "publisher"};
  std::unique_ptr<Subprocess> update;
};

TEST_F(UpdateInstallTest, ConsentDownloadsVerifiesInstallsAndStartsTheNewVersion) {
  Start(publisher.KeyLine());
  ASSERT_EQ(Consent(), 0) << update->err();
  EXPECT_NE(update->err().find("callvane: Verified: CallvaneUpdater.exe"), std::string::npos)
      << update->err();
  EXPECT_NE(update->err().find("callvane: Verified: Callvane.zip"), std::string::npos) << update->err();
  // The running copy was asked to close and did, normally.
  EXPECT_EQ(callvane->wait(30000), 0) << callvane->err();

  // The installer replaced the files and started the new version, which tidied up.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(home / "restarted.txt"); }, 30s));
  EXPECT_EQ(ReadFile(home / "restarted.txt"), "--home " + home.string() + " --headless\n");
  ASSERT_TRUE(WaitFor([&] { return link().findWindow(MainWindow::kCaption) != 0; }, 20s)) << update->err();
  ASSERT_TRUE(WaitFor([&] { return Ini("Updating") == "False"; }, 20s)) << Ini("Updating");
  ASSERT_TRUE(WaitFor([&] { return !fs::exists(home / "CallvaneUpdater.exe"); }, 10s));
  EXPECT_FALSE(fs::exists(home / "Temp"));
  for (const char* name : {"callvane", "callvane.bin", "README.txt", "doc/CHANGES.txt"})
    EXPECT_EQ(ReadFile(home / name), ReadFile(release / name)) << name;
  for (const char* left : {"Update.journal", "Update.committed", "Update.backup"})
    EXPECT_FALSE(fs::exists(home / left)) << left;
  // The settings survived, and the new version answers Logger32.
  EXPECT_EQ(Ini("LookupType"), "XML");
  std::string record, err;
  ASSERT_EQ(Lookup(LOOKUP_BIN, "ZZ8AB", &record, &err, "30"), 0) << err;
  EXPECT_EQ(record.substr(0, 6), "ZZ8AB|");
}

// Files the publisher did not sign as they are: nothing is started or replaced, the user is
// told, Callvane keeps running.
struct Hostile {
  const char* name;
  void (*spoil)(const fs::path& files, const Signer& stranger);
  const char* told;
};

void Flip(const fs::path& file) {
  std::string data = ReadFile(file);
  data[data.size() / 2] = static_cast<char>(data[data.size() / 2] ^ 0x01);
  Put(file, data);
}

const Hostile kHostile[] = {
    {"TamperedArchive", [](const fs::path& f, const Signer&) { Flip(f / "Callvane.zip"); },
     "The update could not be verified: Callvane.zip"},
    {"TamperedInstaller", [](const fs::path& f, const Signer&) { Flip(f / "CallvaneUpdater.exe"); },
     "The update could not be verified: CallvaneUpdater.exe"},
    {"SignedByAnotherKey", [](const fs::path& f, const Signer& s) { s.Sign(f / "Callvane.zip"); },
     "The update could not be verified: Callvane.zip"},
    {"MissingSignature", [](const fs::path& f, const Signer&) { fs::remove(f / "Callvane.zip.minisig"); },
     "The update could not be verified: Callvane.zip has no signature on the server"},
};

class HostileUpdateTest : public UpdateInstallTest, public testing::WithParamInterface<Hostile> {};

TEST_P(HostileUpdateTest, NothingIsStartedOrReplaced) {
  Signer stranger(keys.path(), "stranger");
  GetParam().spoil(files, stranger);
  Start(publisher.KeyLine());
  EXPECT_EQ(Consent(), 69);
  EXPECT_NE(update->err().find(GetParam().told), std::string::npos) << update->err();
  EXPECT_NE(update->err().find("Nothing was installed"), std::string::npos) << update->err();
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(callvane->running()) << callvane->err();
  EXPECT_EQ(link().findWindow("CallvaneUpdater"), 0u);
  EXPECT_EQ(ReadFile(home / "callvane"), ReadFile(CALLVANE_BIN));
  EXPECT_EQ(ReadFile(home / "README.txt"), "version 1.1.53\n");
  EXPECT_FALSE(fs::exists(home / "Temp"));
  EXPECT_FALSE(fs::exists(home / "restarted.txt"));
  // What failed is gone; nothing half-written is left.
  for (const auto& entry : fs::directory_iterator(home))
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  std::string record, err;
  ASSERT_EQ(Lookup(LOOKUP_BIN, "ZZ8AB", &record, &err), 0) << err;
  EXPECT_EQ(record.substr(0, 6), "ZZ8AB|");
}

INSTANTIATE_TEST_SUITE_P(Files, HostileUpdateTest, testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a publisher key nothing is even fetched.
TEST_F(UpdateInstallTest, WithoutAPublisherKeyNoUpdateCanBeInstalled) {
  Start("");
  EXPECT_EQ(Consent(), 69);
  EXPECT_NE(update->err().find("No update can be installed"), std::string::npos) << update->err();
  EXPECT_FALSE(fs::exists(home / "CallvaneUpdater.exe"));
  EXPECT_FALSE(fs::exists(home / "Callvane.zip"));
  EXPECT_TRUE(callvane->running());
}

// The installer killed at points of its copy: the folder then starts, and holds the old version
// or the new one whole, never a mix.
class InterruptedInstallTest : public ProcessTest, public testing::WithParamInterface<int> {
 protected:
  static constexpr int kFiles = 30;
  InterruptedInstallTest() {
    Copy(CALLVANE_BIN, home / "callvane");
    for (int i = 0; i < kFiles; ++i) {
      Put(home / ("part" + std::to_string(i) + ".txt"), "old " + std::to_string(i));
      Put(home / "Temp" / ("part" + std::to_string(i) + ".txt"), "new " + std::to_string(i));
    }
    Copy(CALLVANE_BIN, home / "Temp" / "callvane");
    Put(home / "Temp" / "added" / "new-only.txt", "new");
    Settings(home).CheckforInIfile();
  }
  // "old", "new" or "mixed".
  std::string Version() {
    int old_files = 0, new_files = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::string text = ReadFile(home / ("part" + std::to_string(i) + ".txt"));
      old_files += text == "old " + std::to_string(i);
      new_files += text == "new " + std::to_string(i);
    }
    const bool added = fs::exists(home / "added" / "new-only.txt");
    if (old_files == kFiles && !added) return "old";
    if (new_files == kFiles && added) return "new";
    return "mixed (" + std::to_string(old_files) + " old, " + std::to_string(new_files) + " new)";
  }
};

TEST_P(InterruptedInstallTest, KilledInstallerLeavesAFolderThatStartsWhole) {
  const int replaced_before_kill = GetParam();
  Subprocess updater(UPDATER_BIN, {"--home", home.string(), "--headless"}, work.string());
  auto replaced = [&] {
    const std::string out = updater.out();
    return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
  };
  WaitFor([&] { return replaced() >= replaced_before_kill || !updater.running(); }, 30s);
  updater.signal(SIGKILL);
  updater.wait();
  // Whatever the installer reached, the next start finds a whole folder.
  if (link().findWindow(MainWindow::kCaption) == 0)
    StartCallvane((home / "callvane").string(), {"--headless", "--home", home.string()});
  ASSERT_TRUE(WaitFor([&] { return link().findWindow(MainWindow::kCaption) != 0; }, 20s));
  ASSERT_TRUE(WaitFor([&] { return Settings(home).ReadIniValue("Updating", "False") == "False"; }, 20s));
  const std::string version = Version();
  EXPECT_TRUE(version == "old" || version == "new") << version << " after " << replaced() << " files";
  for (const char* left : {"Update.journal", "Update.committed", "Update.backup"})
    EXPECT_FALSE(fs::exists(home / left)) << left;
  // The installer may have started a copy of its own just before it was killed, which can be
  // still loading when the first close arrives: ask again until no window is left.
  EXPECT_TRUE(WaitFor(
      [&] {
        const WindowHandle w = link().findWindow(MainWindow::kCaption);
        if (w == 0) return true;
        link().postMessage(w, WM_SYSCOMMAND, SC_CLOSE, 0);
        std::this_thread::sleep_for(500ms);
        return false;
      },
      10s));
}

INSTANTIATE_TEST_SUITE_P(AtPoints, InterruptedInstallTest, testing::Values(0, 1, 15, 31, 1000),
                         [](const auto& info) { return "After" + std::to_string(info.param) + "Files"; });

}  // namespace
}  // namespace callvane::test
