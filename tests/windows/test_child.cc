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
