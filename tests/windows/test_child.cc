// A program for razi_win32_tests to run: it does what its first argument
// says, so that RunProgram can be checked on a real process.
//
//   echo ARGS...   writes each argument as CommandLineToArgvW read it, in
//                  UTF-8, each followed by a zero byte
//   lines          writes "one\r\ntwo\r\nthree" on stdout, "warned\n" on stderr
//   where          writes the current folder in UTF-8
//   stdin          writes how many bytes it could read from stdin
//   exit N         ends with exit code N
//   close-stdin N  closes its stdin, waits a moment, then ends with exit
//                  code N
//   flood          writes on stdout until it is ended
//   hang FILE      writes its process id into FILE, then waits forever
//   ctrl-c FILE PROGRAM ARGS...
//                  starts PROGRAM on its console, waits until FILE exists,
//                  sends Ctrl-C to the console and ends with PROGRAM's exit
//                  code; 77 when it has no console to do that on. One of
//                  FILE's folders may be a pattern, such as
//                  "disc\.razi-sample-*\new\300.bmp", for a folder whose
//                  name is made at random
//   own-console TEXT PROGRAM ARGS...
//                  starts PROGRAM with a new console of its own, as Explorer
//                  does, waits until that console shows TEXT, writes on
//                  stdout the console's output code page then ("code page
//                  N, OEM code page M", M the one a new console starts with)
//                  and what it shows, presses a key on it and ends with
//                  PROGRAM's exit code; 77 when it cannot reach the console

#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "system/windows_command_line.h"

namespace {

std::string Utf8(const wchar_t* wide) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  return text;
}

void WriteOut(const std::string& bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

std::wstring Wide(const std::string& text) {
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
  if (size > 1) ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
  return wide;
}

constexpr int kNoConsole = 77;

// Whether `path` exists, where one of its parts may hold a '*' or a '?'
// that any folder of a matching name fills.
bool PathExists(const std::wstring& path) {
  const std::size_t wild = path.find_first_of(L"*?");
  if (wild == std::wstring::npos) return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  const std::size_t part_end = path.find(L'\\', wild);
  const std::size_t part_start = path.rfind(L'\\', wild) + 1;
  const std::wstring pattern = path.substr(0, part_end);
  const std::wstring rest = part_end == std::wstring::npos ? L"" : path.substr(part_end);
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool exists = false;
  do {
    exists = PathExists(path.substr(0, part_start) + found.cFileName + rest);
  } while (!exists && ::FindNextFileW(search, &found));
  ::FindClose(search);
  return exists;
}

int SendCtrlC(wchar_t** args, int count) {
  DWORD mode = 0;
  if (::GetConsoleWindow() == nullptr ||
      !::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
    return kNoConsole;
  }
  std::vector<std::string> words;
  for (int i = 4; i < count; ++i) words.push_back(Utf8(args[i]));
  std::wstring line = Wide(zezoreduz::WindowsCommandLine(Utf8(args[3]), words));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(args[3], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
    return 3;
  }
  for (int waited = 0; !PathExists(args[2]); waited += 20) {
    if (waited > 60000) return 4;
    ::Sleep(20);
  }
  // The event reaches every process on the console, this one too.
  ::SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
  if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return 5;
  if (::WaitForSingleObject(started.hProcess, 60000) != WAIT_OBJECT_0) return 6;
  DWORD code = 0;
  ::GetExitCodeProcess(started.hProcess, &code);
  return static_cast<int>(code);
}

// What the console this process is attached to shows, row by row.
std::wstring ConsoleText() {
  HANDLE output = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  if (output == INVALID_HANDLE_VALUE) return {};
  CONSOLE_SCREEN_BUFFER_INFO info{};
  std::wstring text;
  if (::GetConsoleScreenBufferInfo(output, &info)) {
    const SHORT width = info.dwSize.X;
    std::wstring row(static_cast<std::size_t>(width), L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
      DWORD read = 0;
      ::ReadConsoleOutputCharacterW(output, row.data(), static_cast<DWORD>(width), COORD{0, y}, &read);
      std::wstring line = row.substr(0, read);
      line.erase(line.find_last_not_of(L' ') + 1);
      text += line + L"\n";
    }
  }
  ::CloseHandle(output);
  return text;
}

// Attaching to PROGRAM's console puts this process on it too, and PROGRAM
// must have found itself alone there first; each try gives it longer to
// start before attaching.
int RunOnAConsoleOfItsOwn(wchar_t** args, int count) {
  std::vector<std::string> words;
  for (int i = 4; i < count; ++i) words.push_back(Utf8(args[i]));
  std::wstring line = Wide(zezoreduz::WindowsCommandLine(Utf8(args[3]), words));
  ::FreeConsole();
  std::wstring shown;
  for (DWORD head_start : {500, 2000, 8000}) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(args[3], line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                          &startup, &started)) {
      return 3;
    }
    ::Sleep(head_start);
    if (!::AttachConsole(started.dwProcessId)) {
      ::TerminateProcess(started.hProcess, 1);
      return 77;
    }
    for (int waited = 0; (shown = ConsoleText()).find(args[2]) == std::wstring::npos; waited += 50) {
      if (waited > 30000 || ::WaitForSingleObject(started.hProcess, 0) == WAIT_OBJECT_0) break;
      ::Sleep(50);
    }
    if (shown.find(args[2]) == std::wstring::npos) {
      // It ended without waiting, or never showed TEXT: too soon, or wrong.
      ::TerminateProcess(started.hProcess, 1);
      ::FreeConsole();
      continue;
    }
    WriteOut("code page " + std::to_string(::GetConsoleOutputCP()) + ", OEM code page " +
             std::to_string(::GetOEMCP()) + "\n" + Utf8(shown.c_str()));
    HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    INPUT_RECORD key[2]{};
    for (int i = 0; i < 2; ++i) {
      key[i].EventType = KEY_EVENT;
      key[i].Event.KeyEvent.bKeyDown = i == 0;
      key[i].Event.KeyEvent.wRepeatCount = 1;
      key[i].Event.KeyEvent.wVirtualKeyCode = VK_SPACE;
      key[i].Event.KeyEvent.uChar.UnicodeChar = L' ';
    }
    DWORD written = 0;
    if (input == INVALID_HANDLE_VALUE || !::WriteConsoleInputW(input, key, 2, &written)) return 5;
    if (::WaitForSingleObject(started.hProcess, 30000) != WAIT_OBJECT_0) {
      ::TerminateProcess(started.hProcess, 1);
      return 6;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(started.hProcess, &code);
    return static_cast<int>(code);
  }
  WriteOut(Utf8(shown.c_str()));
  return 4;
}

}  // namespace

int main() {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (args == nullptr || count < 2) return 2;
  const std::wstring mode = args[1];
  if (mode == L"echo") {
    for (int i = 2; i < count; ++i) WriteOut(Utf8(args[i]) + std::string(1, '\0'));
  } else if (mode == L"lines") {
    WriteOut("one\r\ntwo\r\nthree");
    std::fputs("warned\n", stderr);
  } else if (mode == L"where") {
    wchar_t folder[MAX_PATH * 2];
    ::GetCurrentDirectoryW(MAX_PATH * 2, folder);
    WriteOut(Utf8(folder));
  } else if (mode == L"stdin") {
    char buffer[256];
    std::size_t total = 0;
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) total += got;
    WriteOut(std::to_string(total));
  } else if (mode == L"exit" && count > 2) {
    return static_cast<int>(std::wcstoul(args[2], nullptr, 0));
  } else if (mode == L"close-stdin" && count > 2) {
    ::CloseHandle(::GetStdHandle(STD_INPUT_HANDLE));
    ::Sleep(300);
    return static_cast<int>(std::wcstoul(args[2], nullptr, 0));
  } else if (mode == L"flood") {
    const std::string block(4096, 'x');
    for (;;) WriteOut(block);
  } else if (mode == L"ctrl-c" && count > 3) {
    return SendCtrlC(args, count);
  } else if (mode == L"own-console" && count > 3) {
    const int code = RunOnAConsoleOfItsOwn(args, count);
    std::fflush(stdout);
    return code;
  } else if (mode == L"hang" && count > 2) {
    // Named only when complete, so that the reader never sees half of it.
    const std::wstring temporary = std::wstring(args[2]) + L".tmp";
    FILE* file = ::_wfopen(temporary.c_str(), L"wb");
    if (file == nullptr) return 3;
    std::fprintf(file, "%lu", ::GetCurrentProcessId());
    std::fclose(file);
    if (!::MoveFileExW(temporary.c_str(), args[2], 0)) return 3;
    ::Sleep(INFINITE);
  } else {
    return 2;
  }
  std::fflush(stdout);
  return 0;
}
