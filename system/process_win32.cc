#include "system/process.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <utility>

#include "system/files.h"
#include "system/interrupt.h"
#include "system/program_output.h"
#include "system/utf16.h"
#include "system/windows_command_line.h"
#include "system/windows_error.h"

namespace zezoreduz {

namespace {

constexpr std::size_t kKeptErrors = 64 * 1024;
// The longest command line CreateProcessW takes, without its terminating zero.
constexpr std::size_t kLongestCommandLine = 32766;
// The exit code a program ended by razi gets.
constexpr UINT kEndedExitCode = 1;

// Owns one handle and closes it when destroyed.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr; }
  void Close() {
    if (handle_ != nullptr) ::CloseHandle(std::exchange(handle_, nullptr));
  }

 private:
  HANDLE handle_ = nullptr;
};

int ErrnoOfStart(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    default:
      return EIO;
  }
}

bool EndsWithExe(const std::wstring& name) {
  return name.size() >= 4 && ::_wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0;
}

bool IsFileAt(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// NAME.exe (`program`) in the first folder on PATH that has it. Returns 0
// or ENOENT.
int FindOnPath(const std::wstring& program, std::wstring* path) {
  const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring search(size, L'\0');
  search.resize(size > 0 ? ::GetEnvironmentVariableW(L"PATH", search.data(), size) : 0);
  for (std::size_t start = 0; start < search.size();) {
    std::size_t end = search.find(L';', start);
    if (end == std::wstring::npos) end = search.size();
    std::wstring folder = search.substr(start, end - start);
    start = end + 1;
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
      folder = folder.substr(1, folder.size() - 2);
    }
    if (folder.empty()) continue;
    std::wstring candidate =
        folder + (folder.back() == L'\\' || folder.back() == L'/' ? L"" : L"\\") + program;
    if (IsFileAt(candidate)) {
      *path = std::move(candidate);
      return 0;
    }
  }
  return ENOENT;
}

std::wstring WithExe(const std::string& name) {
  std::wstring program = Utf16(name);
  if (!EndsWithExe(program)) program += L".exe";
  return program;
}

// The program `name` names: `name` itself when it holds a folder, otherwise
// NAME.exe in the folder razi.exe is in (where a user who has no ffmpeg on
// PATH puts it), or else in the first folder on PATH that has it. The
// current folder is not searched, as CreateProcessW would, so that a file
// left in a user's folder is never run in the real one's place. Returns 0
// or ENOENT.
int FindProgram(const std::string& name, std::wstring* path) {
  if (name.empty()) return ENOENT;
  const std::wstring program = WithExe(name);
  if (program.find_first_of(L"\\/:") != std::wstring::npos) {
    *path = program;
    return IsFileAt(program) ? 0 : ENOENT;
  }
  if (const std::string own = ExecutableFolder(); !own.empty()) {
    std::wstring beside = Utf16(JoinPath(own, Utf8(program)));
    if (IsFileAt(beside)) {
      *path = std::move(beside);
      return 0;
    }
  }
  return FindOnPath(program, path);
}

// One of the program's outputs: razi's end of a pipe, read with overlapped
// calls so that razi can wait on both outputs and an interrupt at once.
// Anonymous pipes cannot be read so, named ones can.
struct OutputPipe {
  Handle read;
  Handle done;  // set when a read has completed
  OVERLAPPED overlapped{};
  std::uint8_t buffer[8192];
  bool reading = false;
  bool open = true;

  // Starts the next read; false once the program has closed its end.
  bool StartRead() {
    overlapped = OVERLAPPED{};
    overlapped.hEvent = done.get();
    if (::ReadFile(read.get(), buffer, sizeof buffer, nullptr, &overlapped) ||
        ::GetLastError() == ERROR_IO_PENDING) {
      reading = true;
    } else {
      open = false;  // ERROR_BROKEN_PIPE: all written was read
    }
    return open;
  }

  // What the completed read got; 0 once the program has closed its end.
  std::size_t FinishRead() {
    DWORD got = 0;
    reading = false;
    if (!::GetOverlappedResult(read.get(), &overlapped, &got, FALSE) || got == 0) {
      open = false;
      return 0;
    }
    return got;
  }

  // Stops a read still under way, before its buffer goes.
  void Cancel() {
    if (!reading) return;
    ::CancelIoEx(read.get(), &overlapped);
    DWORD got = 0;
    ::GetOverlappedResult(read.get(), &overlapped, &got, TRUE);
    reading = false;
  }
};

// A pipe whose writing end the program inherits. The name is this process's
// own: a pipe of that name made by anyone else first is refused.
bool MakeOutputPipe(OutputPipe* pipe, Handle* child_end, DWORD* error) {
  static std::atomic<unsigned> serial{0};
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::wstring name = L"\\\\.\\pipe\\razi-" + std::to_wstring(::GetCurrentProcessId()) +
                              L"-" + std::to_wstring(serial++) + L"-" +
                              std::to_wstring(::GetTickCount64());
    Handle read(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
        64 * 1024, 0, nullptr));
    if (!read.valid()) {
      *error = ::GetLastError();
      if (*error == ERROR_ACCESS_DENIED || *error == ERROR_PIPE_BUSY) continue;
      return false;
    }
    Handle write(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    Handle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!write.valid() || !done.valid()) {
      *error = ::GetLastError();
      return false;
    }
    pipe->read = std::move(read);
    pipe->done = std::move(done);
    *child_end = std::move(write);
    return true;
  }
  return false;
}

// A job that ends the programs in it when its last handle closes, which is
// at the latest when razi ends, however it ends.
Handle MakeJob(DWORD* error) {
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  if (!job.valid() || !::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation,
                                                 &limits, sizeof limits)) {
    *error = ::GetLastError();
    return Handle();
  }
  return job;
}

// The handles a new process is given, and only those, whatever else razi
// has open.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (size > 0 && ::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      initialized_ = true;
      if (::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                      handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
        list_ = list;
      }
    }
  }
  ~InheritedHandles() {
    if (initialized_) {
      ::DeleteProcThreadAttributeList(
          reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()));
    }
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  // Null where the system cannot name them; every inheritable handle goes then.
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<std::uint8_t> storage_;
  bool initialized_ = false;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The program's stdin, when razi feeds it: a pipe whose reading end the
// program inherits, written on a thread of its own so that reading the
// program's outputs never waits for a full pipe.
class InputFeeder {
 public:
  InputFeeder() = default;
  InputFeeder(const InputFeeder&) = delete;
  InputFeeder& operator=(const InputFeeder&) = delete;
  ~InputFeeder() { Join(); }

  // Makes the pipe; *child_end is the end the program reads.
  bool MakePipe(Handle* child_end, DWORD* error) {
    HANDLE read = nullptr, write = nullptr;
    SECURITY_ATTRIBUTES own{sizeof own, nullptr, FALSE};
    if (!::CreatePipe(&read, &write, &own, kInputPipeBytes) ||
        !::SetHandleInformation(read, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
      *error = ::GetLastError();
      if (read != nullptr) ::CloseHandle(read);
      if (write != nullptr) ::CloseHandle(write);
      return false;
    }
    *child_end = Handle(read);
    in_ = Handle(write);
    return true;
  }

  // Starts `feed` writing into the pipe. False when the thread cannot start.
  bool Start(const std::function<bool(const InputWriter&)>* feed) {
    feed_ = feed;
    thread_ = Handle(::CreateThread(nullptr, 0, &InputFeeder::Feed, this, 0, nullptr));
    return thread_.valid();
  }

  // Set once the feed has returned; null when there is none.
  HANDLE done() const { return thread_.get(); }
  bool running() const { return thread_.valid() && !finished_; }
  // Called once done() is set: whether the feed stopped short of its own
  // accord, not because the program closed its stdin. A program that closed
  // it ends by itself, and its own exit code tells how it went.
  bool FinishGaveUp() {
    finished_ = true;
    return !fed_.load() && !refused_.load();
  }

  // Waits for the feed to return. After the program has ended, a write it
  // waits in fails, or is cancelled here.
  void Join() {
    if (thread_.valid()) {
      if (::WaitForSingleObject(thread_.get(), 0) == WAIT_TIMEOUT) ::CancelSynchronousIo(thread_.get());
      ::WaitForSingleObject(thread_.get(), INFINITE);
      thread_.Close();
    }
    in_.Close();
  }

  // Once joined: the exception the feed ended with, if any.
  std::exception_ptr failure() const { return failure_; }

 private:
  static constexpr DWORD kInputPipeBytes = 1 << 20;

  static DWORD WINAPI Feed(void* self) {
    auto* feeder = static_cast<InputFeeder*>(self);
    const InputWriter write = [feeder](std::span<const std::uint8_t> bytes) {
      return feeder->Write(bytes);
    };
    // An exception, memory that cannot be had, gives up the feed here and
    // goes on from RunProgram on its caller's thread.
    bool fed = false;
    try {
      fed = (*feeder->feed_)(write);
    } catch (...) {
      feeder->failure_ = std::current_exception();
    }
    // Only a whole feed ends its stdin: one that gave up must not look like
    // a whole one to the program before it is ended.
    if (fed) feeder->in_.Close();
    feeder->fed_ = fed;
    return 0;
  }

  bool Write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      DWORD put = 0;
      if (!::WriteFile(in_.get(), bytes.data(), want, &put, nullptr)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE) refused_ = true;
        return false;
      }
      if (put == 0) return false;
      bytes = bytes.subspan(put);
    }
    return true;
  }

  const std::function<bool(const InputWriter&)>* feed_ = nullptr;
  Handle in_;  // written by the thread only, until it has ended
  Handle thread_;
  bool finished_ = false;
  std::atomic<bool> fed_{false};
  std::atomic<bool> refused_{false};  // a write failed as the program no longer reads
  std::exception_ptr failure_;        // the thread's, until it has ended
};

// A started program, in its job, with razi's ends of its outputs.
struct Child {
  Handle job;
  Handle process;
  OutputPipe out, err;
  InputFeeder in;
  bool killed = false;

  // Ends it, and all it started, at once, if that was not done yet.
  void End() {
    if (!killed) ::TerminateJobObject(job.get(), kEndedExitCode);
    killed = true;
  }
};

// Starts the program with its stdin on NUL, or on a pipe when razi feeds
// it, and its outputs on pipes. False and result->start_error and
// start_reason when it cannot.
bool Start(const std::vector<std::string>& argv, const ProgramOptions& options, Child* child,
           ProgramResult* result) {
  auto fail = [&](int error, const std::string& reason) {
    result->start_error = error;
    result->start_reason = reason;
    return false;
  };
  std::wstring path;
  if (int error = FindProgram(argv.empty() ? std::string() : argv[0], &path); error != 0) {
    return fail(error, ErrorText(error));
  }
  const std::string line =
      WindowsCommandLine(Utf8(path), std::vector<std::string>(argv.begin() + 1, argv.end()));
  std::wstring command_line = Utf16(line);
  if (line.empty() || command_line.size() > kLongestCommandLine) {
    return fail(E2BIG, "the command line is longer than Windows allows");
  }
  DWORD error = 0;
  Handle out_write, err_write;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Handle in;
  if (options.on_input) {
    child->in.MakePipe(&in, &error);
  } else {
    in = Handle(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in.valid()) error = ::GetLastError();
  }
  if (error == 0 && (!MakeOutputPipe(&child->out, &out_write, &error) ||
                     !MakeOutputPipe(&child->err, &err_write, &error))) {
    if (error == 0) error = ERROR_PIPE_BUSY;
  }
  if (error == 0) child->job = MakeJob(&error);
  if (error != 0) return fail(EIO, WindowsErrorText(error));

  InheritedHandles handles({in.get(), out_write.get(), err_write.get()});
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in.get();
  startup.StartupInfo.hStdOutput = out_write.get();
  startup.StartupInfo.hStdError = err_write.get();
  startup.lpAttributeList = handles.list();
  // Suspended until it is in the job, so that nothing it starts escapes;
  // without a console, so that no window opens and Ctrl-C reaches razi only.
  DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
  if (handles.list() != nullptr) flags |= EXTENDED_STARTUPINFO_PRESENT;
  const std::wstring folder = Utf16(options.working_folder);
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo,
                        &started)) {
    error = ::GetLastError();
    return fail(ErrnoOfStart(error), WindowsErrorText(error));
  }
  child->process = Handle(started.hProcess);
  Handle thread(started.hThread);
  if (!::AssignProcessToJobObject(child->job.get(), child->process.get())) {
    error = ::GetLastError();
    ::TerminateProcess(child->process.get(), kEndedExitCode);
    return fail(EIO, "cannot hold it in a job of razi's: " + WindowsErrorText(error));
  }
  ::ResumeThread(thread.get());
  return true;
}

// Keeps the end of what the program wrote on stderr.
void KeepErrors(const std::uint8_t* bytes, std::size_t size, std::string* errors) {
  errors->append(reinterpret_cast<const char*>(bytes), size);
  if (errors->size() > kKeptErrors) errors->erase(0, errors->size() - kKeptErrors);
}

// Reads both of the program's outputs until both are closed, so that
// neither can fill and stall it, and until its stdin is written; ends it
// early on an interrupt (`interrupt` set), on a feed that gave up, or when
// the output's taker asks to.
void ReadOutputs(Child* child, HANDLE interrupt, ProgramOutput* output, ProgramResult* result) {
  OutputPipe* pipes[2] = {&child->out, &child->err};
  for (OutputPipe* pipe : pipes) pipe->StartRead();
  while ((child->out.open || child->err.open || child->in.running()) && !child->killed) {
    if (PendingInterrupt() != 0) {
      result->interrupted = true;
      child->End();
      return;
    }
    HANDLE waits[4];
    OutputPipe* waited[4] = {};
    DWORD count = 0;
    for (OutputPipe* pipe : pipes) {
      if (!pipe->open) continue;
      waited[count] = pipe;
      waits[count++] = pipe->done.get();
    }
    const DWORD feeder_at = child->in.running() ? count : MAXDWORD;
    if (child->in.running()) waits[count++] = child->in.done();
    if (interrupt != nullptr) waits[count++] = interrupt;
    const DWORD which = ::WaitForMultipleObjects(count, waits, FALSE, INFINITE);
    if (which >= WAIT_OBJECT_0 + count) {
      child->End();
      return;
    }
    if (which - WAIT_OBJECT_0 == feeder_at) {
      if (child->in.FinishGaveUp()) child->End();
      continue;
    }
    OutputPipe* pipe = waited[which - WAIT_OBJECT_0];
    if (pipe == nullptr) continue;  // the interrupt, seen at the top
    const std::size_t got = pipe->FinishRead();
    if (got > 0 && pipe == &child->err) {
      KeepErrors(pipe->buffer, got, &result->errors);
    } else if (got > 0 && !output->Take({pipe->buffer, got})) {
      child->End();
    }
    if (pipe->open && !child->killed) pipe->StartRead();
  }
}

// Waits for the program to end, and sets its exit status; while waiting, an
// interrupt ends it.
void WaitForEnd(Child* child, HANDLE interrupt, ProgramResult* result) {
  HANDLE ends[2] = {child->process.get(), interrupt};
  if (::WaitForMultipleObjects(interrupt != nullptr ? 2 : 1, ends, FALSE, INFINITE) ==
      WAIT_OBJECT_0 + 1) {
    result->interrupted = true;
    child->End();
    ::WaitForSingleObject(child->process.get(), INFINITE);
  }
  DWORD code = 0;
  if (::GetExitCodeProcess(child->process.get(), &code)) result->exit_status = static_cast<int>(code);
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, const ProgramOptions& options) {
  ProgramResult result;
  if (PendingInterrupt() != 0) {
    result.interrupted = true;
    result.start_error = EINTR;
    result.start_reason = ErrorText(EINTR);
    return result;
  }
  Child child;
  if (!Start(argv, options, &child, &result)) return result;
  result.started = true;
  HANDLE interrupt = static_cast<HANDLE>(InterruptEvent());
  if (options.on_input && !child.in.Start(&options.on_input)) {
    result.errors = "razi cannot start writing its input: " + WindowsErrorText(::GetLastError()) + "\n";
    child.End();
  }
  // An exception from the caller's handlers, memory that cannot be had, ends
  // the program first and goes on once it has ended.
  std::exception_ptr failure;
  ProgramOutput output(options);
  try {
    ReadOutputs(&child, interrupt, &output, &result);
  } catch (...) {
    failure = std::current_exception();
    child.End();
  }
  child.out.Cancel();
  child.err.Cancel();
  // An ended program's stdin is gone, so a write still waiting fails now.
  child.in.Join();
  if (!failure && !child.killed) {
    try {
      output.Finish();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (!failure) failure = child.in.failure();
  WaitForEnd(&child, interrupt, &result);
  if (failure) std::rethrow_exception(failure);
  return result;
}

std::string EndText(const ProgramResult& result) {
  const auto code = static_cast<std::uint32_t>(result.exit_status);
  if (code >= 0xC0000000u) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    return std::string("exit status ") + hex;
  }
  return "exit status " + std::to_string(result.exit_status);
}

std::optional<std::string> FindProgramOnPath(const std::string& name) {
  std::wstring path;
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos || FindOnPath(WithExe(name), &path) != 0) {
    return std::nullopt;
  }
  return Utf8(path);
}

}  // namespace zezoreduz
