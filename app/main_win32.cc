// ZEZoreduz on Windows: the window, opened on the folder that holds the program.

#include <windows.h>

#include <string>

#include "system/utf16.h"
#include "win32/converter_window.h"
#include "workspace/workspace.h"

namespace {

int Fail(const std::string& reason) {
  ::MessageBoxW(nullptr, zezoreduz::Utf16(reason).c_str(), zezoreduz::win32::kWindowTitle,
                MB_OK | MB_ICONERROR);
  return 1;
}

}  // namespace

// The program reads no command line.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // An operation runs on the window's thread without taking messages, painting
  // its captions as it goes; the system's stand-in for a window that seems
  // hung would hide them behind a frozen picture.
  ::DisableProcessWindowsGhosting();

  // The track files are written beside the program, never anywhere else.
  const std::string folder = zezoreduz::ProgramFolder();
  if (folder.empty()) return Fail("cannot tell which folder holds the program");

  zezoreduz::win32::ConverterWindow window(folder, instance);
  std::string err;
  if (!window.Create(&err)) return Fail(err);
  window.Show();
  return zezoreduz::win32::RunMessageLoop(window.handle());
}
