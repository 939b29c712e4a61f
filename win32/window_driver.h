#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "services/window_layout.h"

// Drives windows from outside, through window messages, as a user would:
// the window tests' hands and eyes. Everything here works on the windows of
// another process as well as on the test's own.

namespace zezoreduz::win32::testing {

/// How long a step may take before a test gives up on it: long enough for a
/// slow machine, short enough that a program that hangs fails the test.
inline constexpr DWORD kPatienceMs = 20000;

/// Checks `ready` every few milliseconds until it holds; false when it still
/// does not after `timeout_ms`.
bool WaitFor(const std::function<bool()>& ready, DWORD timeout_ms = kPatienceMs);

/// A window's text, read with GetWindowTextW.
std::wstring WindowText(HWND window);
/// A control's place in its parent's client area.
Box PlaceInParent(HWND control);
/// A window's client area: its place on the screen and its size.
Box ClientAreaOnScreen(HWND window);
/// The window that has the keyboard focus in the thread that owns `window`.
HWND FocusOf(HWND window);
/// Posts `key` pressed and released to `focus`, the way typing reaches the
/// program's message loop.
void PostKey(HWND focus, UINT key);

/// The visible top-level window of `process_id` titled `title`, of class
/// `class_name` when it is given; null when there is none.
HWND FindTopWindow(DWORD process_id, const wchar_t* class_name, const std::wstring& title);

/// A message box as it shows.
struct MessageBoxSeen {
  HWND box = nullptr;
  HWND owner = nullptr;
  /// The text of its text control.
  std::wstring text;
  /// The captions of its visible buttons.
  std::vector<std::wstring> buttons;
  /// Its visible icon control, if any.
  HWND icon = nullptr;
};

/// Waits for a message box of `process_id` titled `title` and reads it; false
/// when none shows within kPatienceMs.
bool WaitForMessageBox(DWORD process_id, const std::wstring& title, MessageBoxSeen* seen);
/// Clicks the box's OK button and waits for the box to go and for the
/// operation that showed it to return; false when the box stays.
bool PressOk(const MessageBoxSeen& seen);

/// A fresh folder under the system's temporary folder, removed with all it
/// holds when destroyed.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  /// Absolute, in UTF-8, in its long form, without a trailing separator;
  /// empty when it could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// The names under `folder`, relative to it and sorted, folders included.
std::vector<std::string> Listing(const std::string& folder);
/// A file's bytes; empty when it cannot be read.
std::string ReadBytes(const std::string& path);
/// A file's size, or -1 when it has none.
std::int64_t FileSize(const std::string& path);

/// A window program, copied into a folder and started there, and its window.
class Program {
 public:
  Program() = default;
  /// Ends the program if it still runs.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  /// Copies `executable` into `folder` (unless a copy is there: a folder that
  /// takes no file holds one from the start), starts the copy with the
  /// folder above as its working folder, and waits for its visible window
  /// titled `title`.
  /// Returns false with *err set when any of that fails.
  bool Start(const std::wstring& executable, const std::string& folder, const std::wstring& title,
             std::string* err);
  HWND window() const { return window_; }
  /// The window's child with the control identifier `id`.
  HWND Control(int id) const { return ::GetDlgItem(window_, id); }
  DWORD process_id() const { return process_.dwProcessId; }
  /// Whether the program is running at this moment.
  bool Running() const;
  /// Waits for the program to end and sets *exit_code; false when it still
  /// runs after kPatienceMs.
  bool WaitForExit(DWORD* exit_code);

 private:
  PROCESS_INFORMATION process_{};
  HWND window_ = nullptr;
};

}  // namespace zezoreduz::win32::testing
