// callvane-lookup.exe: the Logger32 side of the link, as a command. Sends a call sign to the
// running Callvane the way Logger32 does (window messages), waits for the "Logger32 1" notice
// and prints the record Callvane wrote to Lookup.dat.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/LookupAsker.h"
#include "main/win32/WideArgs.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32EventLoop.h"
#include "platform/win32/Win32WindowSystem.h"

// After the program's headers: its macros would clash with their names.
#include <windows.h>

#include <winternl.h>

namespace {

using callvane::LookupAskerPlatform;

// One asker at a time in the session, as the program itself is one per session.
constexpr const wchar_t* kLinkMutex = L"Local\\Callvane.LookupLink";
// Under Wine file times come from a coarser clock than the system time: one tick of it.
constexpr LookupAskerPlatform::Stamp kFileClockSlack = 20 * 10000;  // 20 ms in 100 ns units

LookupAskerPlatform::Stamp StampOf(const FILETIME& t) {
  return static_cast<LookupAskerPlatform::Stamp>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                                 t.dwLowDateTime);
}

struct HandleCloser {
  void operator()(void* h) const {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// Reads size bytes at address in another process; false when any is missing.
bool ReadRemote(HANDLE process, std::uintptr_t address, void* into, std::size_t size) {
  SIZE_T got = 0;
  return ReadProcessMemory(process, reinterpret_cast<const void*>(address), into, size, &got) && got == size;
}

// The current directory of another process of the user, from its process parameters.
std::optional<std::wstring> CurrentDirectoryOf(DWORD pid) {
  using QueryInformation = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto query = ntdll == nullptr ? nullptr
                                : reinterpret_cast<QueryInformation>(reinterpret_cast<void*>(
                                      GetProcAddress(ntdll, "NtQueryInformationProcess")));
  if (query == nullptr) return std::nullopt;
  UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process) return std::nullopt;
  PROCESS_BASIC_INFORMATION basic{};
  if (query(process.get(), ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0) return std::nullopt;
  // 64-bit layouts: PEB.ProcessParameters at 0x20, CurrentDirectory.DosPath at 0x38 of it.
  std::uintptr_t parameters = 0;
  if (!ReadRemote(process.get(), reinterpret_cast<std::uintptr_t>(basic.PebBaseAddress) + 0x20, &parameters,
                  sizeof parameters))
    return std::nullopt;
  UNICODE_STRING dos_path{};
  if (!ReadRemote(process.get(), parameters + 0x38, &dos_path, sizeof dos_path) || dos_path.Length == 0 ||
      dos_path.Length > 32767 * sizeof(wchar_t))
    return std::nullopt;
  std::wstring folder(dos_path.Length / sizeof(wchar_t), L'\0');
  if (!ReadRemote(process.get(), reinterpret_cast<std::uintptr_t>(dos_path.Buffer), folder.data(),
                  dos_path.Length))
    return std::nullopt;
  return folder;
}

class Win32Asker : public LookupAskerPlatform {
 public:
  std::string callvaneName() const override { return "Callvane.exe"; }
  std::string unreachable() override { return ""; }

  std::shared_ptr<void> holdLink(std::chrono::steady_clock::time_point deadline, std::string& why) override {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kLinkMutex);
    if (mutex == nullptr) {
      why = "cannot make the link's lock: " + callvane::SystemErrorText(GetLastError());
      return nullptr;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const DWORD wait = WaitForSingleObject(mutex, static_cast<DWORD>(std::max<long long>(left.count(), 0)));
    // An asker that died holding it left the link free (abandoned).
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
      why = wait == WAIT_TIMEOUT ? "another callvane-lookup kept the link busy"
                                 : "cannot lock the link: " + callvane::SystemErrorText(GetLastError());
      CloseHandle(mutex);
      return nullptr;
    }
    return std::shared_ptr<void>(mutex, [](void* held) {
      ReleaseMutex(held);
      CloseHandle(held);
    });
  }

  callvane::EventLoop& loop() override { return loop_; }
  callvane::WindowSystem& windows() override {
    if (!windows_) windows_ = std::make_unique<callvane::Win32WindowSystem>();
    return *windows_;
  }

  Stamp now() const override {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return StampOf(now) - kFileClockSlack;
  }

  std::optional<std::filesystem::path> folderOf(callvane::WindowHandle callvane, std::string& why) override {
    DWORD pid = 0;
    GetWindowThreadProcessId(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(callvane)), &pid);
    if (pid != 0)
      if (const auto folder = CurrentDirectoryOf(pid)) return std::filesystem::path(*folder);
    why = "answered, but the current directory of Callvane (process " + std::to_string(pid) +
          ") cannot be seen; name it with --dir";
    return std::nullopt;
  }

  std::optional<std::string> readRecord(const std::filesystem::path& file, Stamp asked, std::size_t max_bytes,
                                        std::string& why) override {
    const std::string name = callvane::PathToUtf8(file);
    // Never through a link: the reparse point itself is opened, and refused below.
    UniqueHandle in(CreateFileW(file.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (in.get() == INVALID_HANDLE_VALUE) {
      why = "answered, but " + name + " cannot be read: " + callvane::SystemErrorText(GetLastError());
      return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(in.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(in.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      why = "answered, but " + name + " is not a plain file";
      return std::nullopt;
    }
    if (StampOf(info.ftLastWriteTime) < asked) {
      why = "answered, but " + name + " is older than this request";
      return std::nullopt;
    }
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    while (text.size() <= max_bytes && ReadFile(in.get(), chunk, sizeof chunk, &got, nullptr) && got > 0)
      text.append(chunk, got);
    if (text.size() > max_bytes) {
      why = "answered, but " + name + " is far too long for a record";
      return std::nullopt;
    }
    return text;
  }

 private:
  callvane::Win32EventLoop loop_;
  std::unique_ptr<callvane::Win32WindowSystem> windows_;
};

}  // namespace

int main() {
  std::vector<std::string> args = callvane::CommandLineArguments();
  for (std::string& arg : args)
    if (arg == "/?") arg = "--help";
  Win32Asker platform;
  return callvane::RunLookupAsker(args, platform, std::cout, std::cerr);
}
