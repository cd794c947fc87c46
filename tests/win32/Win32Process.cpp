/*
 * Starts a child program with its three standard streams on pipes and collects what it writes. The
 * constructor makes the pipes, starts the child and launches three detached threads: two drain
 * output and error into the shared State, the third feeds the input and closes its pipe. Each
 * reader holds a shared_ptr to State, so one still blocked in ReadFile keeps the mutex and strings
 * alive after the object is gone. wait() waits for the process and then briefly for the readers,
 * so out() and err() are best read after it.
 */
#include "win32/Win32Process.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win32/WideText.h"

namespace callvane::test {
namespace {

std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // Undoubled, a trailing backslash would escape the closing quote and join this argument to the
  // next.
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

}  // namespace

// Shared with the reader threads, which may outlive the object: a pipe stays open for as long
// as any process holds its other end (Wine's console host may), so they are never joined.
struct Win32Process::State {
  PROCESS_INFORMATION info{};
  bool started = false;
  mutable std::mutex mutex;
  std::condition_variable closed;
  // Counts the output and error pipes only; each read() takes one off when its pipe ends.
  int open_pipes = 2;
  std::string out;
  std::string err;

  void read(HANDLE pipe, std::string State::*into) {
    char buffer[4096];
    DWORD got = 0;
    // ReadFile fails once the last write end is closed, which ends the loop. The lock is taken
    // after the read, so out() and err() never wait for a silent child.
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      std::lock_guard lock(mutex);
      (this->*into).append(buffer, got);
    }
    CloseHandle(pipe);
    std::lock_guard lock(mutex);
    --open_pipes;
    closed.notify_all();
  }
};

Win32Process::Win32Process(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::filesystem::path& working_dir, const std::string& input)
    : state_(std::make_shared<State>()) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
  CreatePipe(&in_read, &in_write, &inherit, 0);
  CreatePipe(&out_read, &out_write, &inherit, 0);
  CreatePipe(&err_read, &err_write, &inherit, 0);
  // The child must not inherit our ends: holding a copy of in_write, it would never see the end of
  // its own input.
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

  std::wstring command = QuoteArgument(program.wstring());
  for (const std::string& arg : args) command += L" " + QuoteArgument(Utf8ToWide(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  const std::wstring dir = working_dir.wstring();
  state_->started =
      CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                     nullptr, dir.empty() ? nullptr : dir.c_str(), &startup, &state_->info) != FALSE;
  // Said where the child's errors would be, so that a test's failure message tells why.
  if (!state_->started)
    state_->err =
        "CreateProcessW failed for " + program.string() + ": error " + std::to_string(GetLastError());
  // Our copies of the child's ends must go, and only after CreateProcessW; while out_write stayed
  // open here, its reader would never finish.
  CloseHandle(in_read);
  CloseHandle(out_write);
  CloseHandle(err_write);
  std::thread([state = state_, out_read] { state->read(out_read, &State::out); }).detach();
  std::thread([state = state_, err_read] { state->read(err_read, &State::err); }).detach();
  // WriteFile blocks while the pipe is full, so the input is copied into a thread of its own.
  // Closing the pipe is what tells the child its input has ended.
  std::thread([in_write, input] {
    DWORD written = 0;
    if (!input.empty())
      WriteFile(in_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    CloseHandle(in_write);
  }).detach();
}

Win32Process::~Win32Process() {
  if (running()) kill();
  // TerminateProcess does not wait for the end, so this does, while the process handle is still
  // open.
  wait(std::chrono::seconds(10));
  if (state_->started) {
    CloseHandle(state_->info.hProcess);
    CloseHandle(state_->info.hThread);
  }
}

bool Win32Process::started() const {
  return state_->started;
}

unsigned long Win32Process::id() const {
  return state_->info.dwProcessId;
}

bool Win32Process::running() const {
  return state_->started && WaitForSingleObject(state_->info.hProcess, 0) == WAIT_TIMEOUT;
}

int Win32Process::wait(std::chrono::milliseconds timeout) {
  if (!state_->started) return -1;
  if (WaitForSingleObject(state_->info.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
    return -1;
  DWORD code = 0;
  GetExitCodeProcess(state_->info.hProcess, &code);
  // The output is complete once the child's ends of the pipes are closed; a moment at most.
  std::unique_lock lock(state_->mutex);
  // When the two seconds run out, the exit status is still returned, but the output may be
  // incomplete.
  state_->closed.wait_for(lock, std::chrono::seconds(2), [&] { return state_->open_pipes == 0; });
  return static_cast<int>(code);
}

void Win32Process::kill() {
  if (state_->started) TerminateProcess(state_->info.hProcess, 137);
}

std::string Win32Process::out() const {
  std::lock_guard lock(state_->mutex);
  return state_->out;
}

std::string Win32Process::err() const {
  std::lock_guard lock(state_->mutex);
  return state_->err;
}

}  // namespace callvane::test
