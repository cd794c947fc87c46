// Whole-archive extraction: cZip against Info-ZIP's `unzip`, `7z x` and `bsdtar -xf`, for one
// big file (50 MB of text) and for many small files (20,000 of 1-10 KB in 200 folders), both
// made by Info-ZIP's zip at level 6, on tmpfs and on ext4 where the machine has them.
//
// Runs are interleaved (ours, then each peer, then again) with the output folder removed and
// the file systems synced between runs; each figure is the median wall-clock time. The
// peers run as child processes, so their time includes starting one (about a millisecond);
// ours runs in this process, as the program runs it. Ratios are ours/peer: at or below 1.0
// we are as fast or faster.
//
// Usage: extract_benchmark [runs (default 5)] [--quick: 5 MB and 2,000 files, for a smoke test]

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/posix/PosixMappedFile.h"
#include "platform/posix/PosixOutputFolders.h"
#include "update/cZip.h"

// POSIX leaves this declaration to the program. Run hands it to posix_spawnp, so the children get
// our environment, PATH included.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Values that statfs reports in f_type on Linux. ext2 and ext3 share the ext4 number, so a folder
// on one of those passes for ext4 too.
constexpr long kTmpfsMagic = 0x01021994;
constexpr long kExt4Magic = 0xEF53;

// An archive to extract, with the totals its source tree had. main compares them with what Count
// finds after each run.
struct Shape {
  std::string label;
  fs::path archive;
  std::size_t files = 0;
  std::uint64_t bytes = 0;
};

// One competitor. run gets an output folder that does not exist yet, and returns true only on
// success.
struct Tool {
  std::string name;
  std::function<bool(const fs::path& archive, const fs::path& out)> run;
};

// Returns the first candidate that lies on the wanted file system and is writable, so the order of
// the list is the preference. Empty and missing paths are passed over.
std::optional<fs::path> FolderOn(long magic, const std::vector<std::string>& candidates) {
  for (const auto& c : candidates) {
    struct statfs st {};
    if (!c.empty() && statfs(c.c_str(), &st) == 0 && st.f_type == magic && access(c.c_str(), W_OK) == 0)
      return fs::path(c);
  }
  return std::nullopt;
}

// Compressible text of exactly n bytes: words drawn from a short list, with a number after about
// one word in eight.
std::string Text(std::mt19937& rng, std::size_t n) {
  static const char* words[] = {"call ",    "sign ",   "lookup ", "QRZ ",   "Logger32 ", "grid ",
                                "FN31pr ",  "73\n",    "de ",     "K1ABC ", "county ",   "<qsl>",
                                "</qsl>\n", "bureau ", "IOTA ",   "EU-005 "};
  std::string s;
  // The last round starts at n - 1 bytes at most and adds at most 9 for a word and 6 for a number,
  // so the string reaches n + 14 and never reallocates.
  s.reserve(n + 16);
  while (s.size() < n) {
    s += words[rng() % std::size(words)];
    if (rng() % 8 == 0) s += std::to_string(rng() % 100000) + ' ';
  }
  s.resize(n);
  return s;
}

void Write(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the data has left its
  // buffer before zip reads the file.
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Runs a program found through PATH and waits for it. True means it exited by itself with code 0;
// an end by a signal counts as failure.
bool Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which outlive the call. The cast only satisfies the
  // signature, as posix_spawnp does not change them.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "command" is built into the shell, hence sh -c. The name goes into the command line unquoted, so
// pass plain program names only.
bool Have(const std::string& tool) {
  return Run({"sh", "-c", "command -v " + tool});
}

// Makes both archives in `root`; the source trees are removed again.
std::vector<Shape> MakeShapes(const fs::path& root, bool quick) {
  // The fixed seed gives the same files in each call, so tmpfs and ext4 are measured on equal
  // data.
  std::mt19937 rng(32);
  std::vector<Shape> shapes;
  const auto zip = [&](const fs::path& src, const fs::path& archive) {
    // Changing into the source folder first keeps entry names relative, so the files land directly
    // under the output folder.
    return Run({"sh", "-c", "cd '" + src.string() + "' && zip -q -r -6 '" + archive.string() + "' ."});
  };
  {
    Shape big;
    const std::size_t size = quick ? 5'000'000 : 50'000'000;
    big.label = "1 file of " + std::to_string(size / 1'000'000) + " MB";
    Write(root / "src-big/big.txt", Text(rng, size));
    big.archive = root / "big.zip";
    big.files = 1;
    big.bytes = size;
    // If zip fails, the shape is left out and gets no row in the table.
    if (zip(root / "src-big", big.archive)) shapes.push_back(big);
    fs::remove_all(root / "src-big");
  }
  {
    Shape small;
    const int count = quick ? 2000 : 20000;
    small.label = std::to_string(count) + " files of 1-10 KB";
    for (int i = 0; i < count; ++i) {
      // From 1000 to 10000 bytes, both included.
      const std::size_t n = 1000 + rng() % 9001;
      // i % 200 picks the folder, and i itself keeps names unique: file 201 becomes d1/f201.txt.
      // With 20000 files each folder holds 100.
      Write(root / "src-small" / ("d" + std::to_string(i % 200)) / ("f" + std::to_string(i) + ".txt"),
            Text(rng, n));
      small.bytes += n;
    }
    small.files = static_cast<std::size_t>(count);
    small.archive = root / "small.zip";
    if (zip(root / "src-small", small.archive)) shapes.push_back(small);
    fs::remove_all(root / "src-small");
  }
  return shapes;
}

// Builds all objects anew for each run, inside the timed span. files and folders are declared
// before zip because zip is given both, and locals are destroyed in reverse order.
bool Ours(const fs::path& archive, const fs::path& out) {
  callvane::PosixMappedFile files;
  callvane::PosixOutputFolders folders;
  callvane::cZip zip(files, folders);
  bool failed = false;
  // An error reported through the callback fails the run even when Unzip returns true.
  zip.Error = [&](std::int32_t, const std::string&) { failed = true; };
  return zip.Init(archive.string()) && zip.Unzip(out.string()) && !failed;
}

// Files and bytes under a folder: every tool must produce the same.
std::pair<std::size_t, std::uint64_t> Count(const fs::path& out) {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
  // The iterator throws if the folder is missing, so main calls this only after a successful run.
  // Folders themselves are not counted.
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    if (e.is_regular_file()) ++files, bytes += e.file_size();
  }
  return {files, bytes};
}

// Sorts its own copy. Five runs give index 2, the middle; four also give index 2, the upper of the
// two middle values. No runs give 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::atoi(argv[i]) > 0) {
      // atoi yields 0 for text that is no number, so unknown arguments leave the count alone. The
      // last positive number wins.
      runs = std::atoi(argv[i]);
    }
  }
  if (!Have("zip")) {
    std::fprintf(stderr, "extract_benchmark: needs zip on the PATH\n");
    return 1;
  }
  // Ours must stay at index 0: the ratios below divide medians[0] by the others, and the peer
  // loops start at 1.
  std::vector<Tool> tools{{"ours", Ours}};
  if (Have("unzip"))
    tools.push_back({"unzip", [](const fs::path& a, const fs::path& o) {
                       return Run({"unzip", "-q", "-o", a.string(), "-d", o.string()});
                     }});
  if (Have("7z"))
    tools.push_back({"7z", [](const fs::path& a, const fs::path& o) {
                       // 7z wants the folder joined to -o without a space; -y answers its
                       // questions, as nobody is there to.
                       return Run({"7z", "x", "-y", "-o" + o.string(), a.string()});
                     }});
  if (Have("bsdtar"))
    tools.push_back({"bsdtar", [](const fs::path& a, const fs::path& o) {
                       // bsdtar's -C needs an existing folder, and main has just removed it.
                       // Making it counts in the measured time.
                       fs::create_directories(o);
                       return Run({"bsdtar", "-xf", a.string(), "-C", o.string()});
                     }});

  const char* tmpdir = std::getenv("TMPDIR");
  const std::vector<std::pair<std::string, std::optional<fs::path>>> places{
      {"tmpfs", FolderOn(kTmpfsMagic, {"/dev/shm", "/run/user/" + std::to_string(getuid()), "/tmp"})},
      {"ext4",
       FolderOn(kExt4Magic, {tmpdir ? tmpdir : "", "/tmp", "/var/tmp", fs::current_path().string()})}};

  std::printf("%-6s %-22s", "fs", "archive");
  for (const auto& t : tools) std::printf(" %9s", (t.name + " ms").c_str());
  for (std::size_t i = 1; i < tools.size(); ++i) std::printf(" %11s", ("ours/" + tools[i].name).c_str());
  std::printf(" %12s\n", "ours/fastest");

  int status = 0;
  for (const auto& [fsName, place] : places) {
    if (!place) {
      std::printf("%-6s (no writable folder of this kind; skipped)\n", fsName.c_str());
      continue;
    }
    std::string pattern = (*place / "callvane-extract-XXXXXX").string();
    // mkdtemp replaces the X's in place, which is why pattern is a writable string.
    const fs::path root = mkdtemp(pattern.data());
    for (const Shape& shape : MakeShapes(root, quick)) {
      std::vector<std::vector<double>> ms(tools.size());
      for (int r = 0; r < runs; ++r) {
        for (std::size_t t = 0; t < tools.size(); ++t) {
          const fs::path out = root / ("out-" + tools[t].name);
          fs::remove_all(out);
          // Removal and sync come before the clock starts, so one tool's pending writes are not
          // charged to the next.
          sync();
          const auto start = std::chrono::steady_clock::now();
          const bool ok = tools[t].run(shape.archive, out);
          const auto end = std::chrono::steady_clock::now();
          const auto [files, bytes] = ok ? Count(out) : std::pair<std::size_t, std::uint64_t>{0, 0};
          // A wrong result sets the exit code to 1, but the benchmark goes on and the time below
          // is still recorded.
          if (!ok || files != shape.files || bytes != shape.bytes) {
            std::fprintf(stderr, "%s failed on %s (%zu files, %llu bytes)\n", tools[t].name.c_str(),
                         shape.label.c_str(), files, static_cast<unsigned long long>(bytes));
            status = 1;
          }
          ms[t].push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
      }
      for (const auto& t : tools) fs::remove_all(root / ("out-" + t.name));
      std::printf("%-6s %-22s", fsName.c_str(), shape.label.c_str());
      std::vector<double> medians;
      for (auto& m : ms) medians.push_back(Median(m));
      for (double m : medians) std::printf(" %9.1f", m);
      // 0 means no peer seen yet. With ours at 120 ms and peers at 150 and 100, the ratios are
      // 0.80 and 1.20, and the last column shows 1.20. Without peers it shows 0.00.
      double fastest = 0;
      for (std::size_t i = 1; i < medians.size(); ++i) {
        std::printf(" %11.2f", medians[0] / medians[i]);
        if (fastest == 0 || medians[i] < fastest) fastest = medians[i];
      }
      std::printf(" %12.2f\n", fastest > 0 ? medians[0] / fastest : 0.0);
      // Shows each row at once, even through a pipe, while the next shape runs.
      std::fflush(stdout);
    }
    fs::remove_all(root);
  }
  return status;
}
