#include "system/console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "system/files.h"
#include "system/utf16.h"
#include "system/windows_command_line.h"

namespace zezoreduz {

namespace {

// No handle at all when razi was started without a console or files for
// its output.
HANDLE HandleOf(std::FILE* stream) {
  const int fd = ::_fileno(stream);
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

bool IsConsole(HANDLE handle, DWORD* mode) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, mode) != 0;
}

}  // namespace

void SetUpConsole() {
  // The same bytes as on Linux: no line ends turned into CR LF.
  for (std::FILE* stream : {stdout, stderr}) {
    if (::_fileno(stream) >= 0) ::_setmode(::_fileno(stream), _O_BINARY);
  }
}

std::vector<std::string> CommandLineWords(int, char**) {
  std::vector<std::string> words = ReadWindowsCommandLine(Utf8(::GetCommandLineW()));
  words.erase(words.begin());
  return words;
}

std::string StartedAs(int, char**) { return ReadWindowsCommandLine(Utf8(::GetCommandLineW())).front(); }

int WriteText(std::FILE* stream, std::string_view text) {
  const HANDLE handle = HandleOf(stream);
  DWORD mode = 0;
  if (!IsConsole(handle, &mode)) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream) == text.size()) return 0;
    return errno != 0 ? errno : EIO;
  }
  // Characters, not bytes in a code page: the console shows every one as it
  // is, whatever its code page, which razi leaves as it found it.
  std::fflush(stream);
  const std::wstring wide = Utf16(std::string(text));
  constexpr std::size_t kPiece = 8192;
  for (std::size_t at = 0; at < wide.size();) {
    std::size_t size = std::min(kPiece, wide.size() - at);
    // A pair of surrogates goes in one piece.
    if (at + size < wide.size() && IS_HIGH_SURROGATE(wide[at + size - 1])) --size;
    DWORD written = 0;
    if (!::WriteConsoleW(handle, wide.data() + at, static_cast<DWORD>(size), &written, nullptr) ||
        written == 0) {
      return EIO;
    }
    at += written;
  }
  return 0;
}

bool IsTerminal(std::FILE* stream) {
  DWORD mode = 0;
  return IsConsole(HandleOf(stream), &mode);
}

int TerminalColumns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE handle = HandleOf(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(handle, &info)) {
    return 0;
  }
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool TakesEscapes(std::FILE* stream) {
  DWORD mode = 0;
  return !IsConsole(HandleOf(stream), &mode);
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
