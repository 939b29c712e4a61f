#include "system/console.h"

#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdlib>

#include "system/files.h"
#include "system/utf16.h"

namespace zezoreduz {

namespace {

// The console as razi found it, put back when it ends.
UINT g_output_code_page = 0;
struct ConsoleMode {
  HANDLE handle = nullptr;
  DWORD mode = 0;
  bool changed = false;
};
ConsoleMode g_modes[2];
std::atomic<bool> g_restored{false};

// No handle at all when razi was started without a console or files for
// its output.
HANDLE HandleOf(std::FILE* stream) {
  const int fd = ::_fileno(stream);
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

bool IsConsole(HANDLE handle, DWORD* mode) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, mode) != 0;
}

// Escape sequences are taken by consoles since Windows 10 once asked for.
void TurnOnEscapes(std::FILE* stream, ConsoleMode* saved) {
  saved->handle = HandleOf(stream);
  if (!IsConsole(saved->handle, &saved->mode)) return;
  if ((saved->mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return;
  saved->changed =
      ::SetConsoleMode(saved->handle, saved->mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void RestoreAtExit() { RestoreConsole(); }

}  // namespace

void SetUpConsole() {
  // The same bytes as on Linux: no line ends turned into CR LF.
  for (std::FILE* stream : {stdout, stderr}) {
    if (::_fileno(stream) >= 0) ::_setmode(::_fileno(stream), _O_BINARY);
  }
  g_output_code_page = ::GetConsoleOutputCP();  // 0 without a console
  if (g_output_code_page != 0 && g_output_code_page != CP_UTF8) ::SetConsoleOutputCP(CP_UTF8);
  TurnOnEscapes(stdout, &g_modes[0]);
  TurnOnEscapes(stderr, &g_modes[1]);
  std::atexit(RestoreAtExit);
}

void RestoreConsole() noexcept {
  if (g_restored.exchange(true)) return;
  for (const ConsoleMode& saved : g_modes) {
    if (saved.changed) ::SetConsoleMode(saved.handle, saved.mode);
  }
  if (g_output_code_page != 0 && g_output_code_page != CP_UTF8) {
    ::SetConsoleOutputCP(g_output_code_page);
  }
}

std::vector<std::string> CommandLineWords(int, char**) {
  std::vector<std::string> words;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return words;
  for (int i = 1; i < count; ++i) words.push_back(Utf8(wide[i]));
  ::LocalFree(wide);
  return words;
}

std::string StartedAs(int, char**) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {};
  std::string word = count > 0 ? Utf8(wide[0]) : "";
  ::LocalFree(wide);
  return word;
}

bool IsTerminal(std::FILE* stream) {
  DWORD mode = 0;
  return IsConsole(HandleOf(stream), &mode);
}

bool TakesEscapes(std::FILE* stream) {
  DWORD mode = 0;
  if (!IsConsole(HandleOf(stream), &mode)) return true;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool HasAConsoleOfItsOwn() {
  // Alone on a console with a window, reading and writing it: a program
  // started with CREATE_NO_WINDOW has a console of its own too, but no
  // window, and a program whose output is read has pipes for it.
  DWORD processes[2];
  DWORD mode = 0;
  return ::GetConsoleProcessList(processes, 2) == 1 && ::GetConsoleWindow() != nullptr &&
         IsConsole(::GetStdHandle(STD_INPUT_HANDLE), &mode) && IsConsole(::GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

void WaitForAKey() {
  HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return;
  // Only a key pressed from now on counts.
  ::FlushConsoleInputBuffer(input);
  INPUT_RECORD record;
  DWORD read = 0;
  while (::ReadConsoleInputW(input, &record, 1, &read) && read == 1) {
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
  }
  ::CloseHandle(input);
}

// The C library gives a program started without standard handles streams of
// its own that lead nowhere; files never take their numbers.
void KeepStandardStreamsOpen() {}

bool HasStandardOutput() {
  const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::_fileno(stdout) >= 0;
}

}  // namespace zezoreduz
