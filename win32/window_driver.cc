#include "win32/window_driver.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "system/utf16.h"

namespace zezoreduz::win32::testing {

namespace {

namespace fs = std::filesystem;

constexpr DWORD kPollMs = 5;
// The class the system gives its dialogs, message boxes included.
constexpr wchar_t kDialogClass[] = L"#32770";
// The identifier a message box gives its text control.
constexpr int kMessageBoxTextId = 0xFFFF;

std::wstring ClassName(HWND window) {
  wchar_t name[256] = {};
  ::GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return name;
}

fs::path PathOf(const std::string& utf8) { return fs::path(Utf16(utf8)); }

// The question and the answer of one FindTopWindow call, handed to MatchTopWindow by address. A
// null `class_name` matches windows of every class; `title` is borrowed and must outlive the
// enumeration.
struct Search {
  DWORD process_id;
  const wchar_t* class_name;
  const std::wstring* title;
  HWND found;
};

BOOL CALLBACK MatchTopWindow(HWND window, LPARAM l_param) {
  auto* search = reinterpret_cast<Search*>(l_param);
  DWORD process_id = 0;
  ::GetWindowThreadProcessId(window, &process_id);
  // TRUE means "go on with the next window". The process is compared first, so text is read only
  // from windows of the process searched for.
  if (process_id != search->process_id || !::IsWindowVisible(window)) return TRUE;
  if (search->class_name != nullptr && ClassName(window) != search->class_name) return TRUE;
  if (WindowText(window) != *search->title) return TRUE;
  search->found = window;
  // Stops the enumeration, so the first match wins. EnumWindows then returns FALSE as it would on
  // an error, which is why FindTopWindow goes by `found` and not by that result.
  return FALSE;
}

BOOL CALLBACK ReadBoxChild(HWND child, LPARAM l_param) {
  auto* seen = reinterpret_cast<MessageBoxSeen*>(l_param);
  if (!::IsWindowVisible(child)) return TRUE;
  const std::wstring name = ClassName(child);
  const LONG_PTR style = ::GetWindowLongPtrW(child, GWL_STYLE);
  // Window class names are not case-sensitive, so the comparison is not either.
  if (_wcsicmp(name.c_str(), L"Button") == 0) seen->buttons.push_back(WindowText(child));
  // A static control's type is a number in the low bits, not a flag: SS_ICON is 3, which shares
  // its bits with SS_CENTER (1) and SS_RIGHT (2). Hence the mask and the comparison for equality.
  if (_wcsicmp(name.c_str(), L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) seen->icon = child;
  return TRUE;
}

}  // namespace

bool WaitFor(const std::function<bool()>& ready, DWORD timeout_ms) {
  const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
  for (;;) {
    // Tested before the clock, so a timeout of 0 still checks once, and a condition that comes
    // true during the last sleep still counts.
    if (ready()) return true;
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(kPollMs);
  }
}

std::wstring WindowText(HWND window) {
  wchar_t text[1024] = {};
  const int length = ::GetWindowTextW(window, text, static_cast<int>(std::size(text)));
  // The length is 0 both for an empty text and for a failed call; either gives an empty string.
  // Text beyond 1023 characters is cut off.
  return std::wstring(text, static_cast<std::size_t>(std::max(length, 0)));
}

Box PlaceInParent(HWND control) {
  // A RECT has the layout of two POINTs, top left and bottom right, so mapping 2 points moves both
  // corners from the screen into the parent's client area.
  RECT rect{};
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(HWND_DESKTOP, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

Box ClientAreaOnScreen(HWND window) {
  RECT rect{};
  ::GetClientRect(window, &rect);
  POINT origin{0, 0};
  ::ClientToScreen(window, &origin);
  // A client rectangle starts at 0, 0, so its right and bottom are already the width and height.
  return {origin.x, origin.y, rect.right, rect.bottom};
}

HWND FocusOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  // GetFocus would see only the calling thread's focus, so the owning thread is asked. Null comes
  // back both when that fails and when nothing there has the focus.
  if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

void PostKey(HWND focus, UINT key) {
  const UINT scan_code = ::MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
  // The low 16 bits hold the repeat count, here 1, and the scan code starts at bit 16. Tab, with
  // scan code 0x0F, gives 0x000F0001.
  const LPARAM down = 1 | (static_cast<LPARAM>(scan_code) << 16);
  // Bit 30 says the key was down before and bit 31 that it is being released, so Tab's release is
  // 0xC00F0001.
  const LPARAM up = down | (LPARAM{1} << 30) | (LPARAM{1} << 31);
  ::PostMessageW(focus, WM_KEYDOWN, key, down);
  ::PostMessageW(focus, WM_KEYUP, key, up);
}

HWND FindTopWindow(DWORD process_id, const wchar_t* class_name, const std::wstring& title) {
  Search search{process_id, class_name, &title, nullptr};
  ::EnumWindows(MatchTopWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool WaitForMessageBox(DWORD process_id, const std::wstring& title, MessageBoxSeen* seen) {
  HWND box = nullptr;
  // The lambda keeps the handle it finds, so the box read below is the one that ended the wait. On
  // a timeout `*seen` is left as it was.
  if (!WaitFor([&] { return (box = FindTopWindow(process_id, kDialogClass, title)) != nullptr; })) return false;
  *seen = {};
  seen->box = box;
  seen->owner = ::GetWindow(box, GW_OWNER);
  seen->text = WindowText(::GetDlgItem(box, kMessageBoxTextId));
  ::EnumChildWindows(box, ReadBoxChild, reinterpret_cast<LPARAM>(seen));
  return true;
}

bool PressOk(const MessageBoxSeen& seen) {
  HWND ok = ::GetDlgItem(seen.box, IDOK);
  if (ok == nullptr) return false;
  // Posted, for a sent click would wait for whatever the program does next.
  ::PostMessageW(ok, BM_CLICK, 0, 0);
  // A box may be hidden before it is destroyed; either counts as gone.
  if (!WaitFor([&] { return !::IsWindow(seen.box) || !::IsWindowVisible(seen.box); })) return false;
  // The operation that showed the box goes on after it; a window that takes
  // a sent message again is back in its message loop, the operation over. A
  // program that ended meanwhile answers at once.
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(seen.owner, WM_NULL, 0, 0, SMTO_NORMAL, kPatienceMs, &ignored);
  return true;
}

TempFolder::TempFolder() {
  static std::atomic<int> made{0};
  wchar_t temp[MAX_PATH + 1] = {};
  // Each early return leaves `path_` empty, which tells the caller of the failure and the
  // destructor that there is nothing to remove.
  if (::GetTempPathW(static_cast<DWORD>(std::size(temp)), temp) == 0) return;
  wchar_t long_temp[32768] = {};
  // The system may give the temporary folder under its short 8.3 names, and
  // a program shows paths in their long form.
  if (::GetLongPathNameW(temp, long_temp, static_cast<DWORD>(std::size(long_temp))) == 0) return;
  // The process identifier keeps test programs running side by side apart, and the counter the
  // objects within one: process 1234 makes zezoreduz-window-1234-0, then zezoreduz-window-1234-1.
  fs::path folder = fs::path(long_temp) / (L"zezoreduz-window-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                           std::to_wstring(made++));
  std::error_code error;
  // Process identifiers are used again, so an earlier run may have left this very name. It has to
  // go first, for create_directories returns false for a folder that already exists.
  fs::remove_all(folder, error);
  if (!fs::create_directories(folder, error)) return;
  path_ = Utf8(folder.wstring());
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(PathOf(path_), ignored);
}

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // An error ends the walk and the names gathered so far are returned; a missing folder gives an
  // empty list.
  for (auto entry = fs::recursive_directory_iterator(PathOf(folder), error); !error && entry != fs::end(entry);
       entry.increment(error)) {
    names.push_back(Utf8(fs::relative(entry->path(), PathOf(folder)).wstring()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::int64_t FileSize(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(PathOf(path), error);
  return error ? -1 : static_cast<std::int64_t>(size);
}

Program::~Program() {
  // Null when no process was ever started, so there are no handles to close.
  if (process_.hProcess == nullptr) return;
  // Windows does not delete the file of a running program, so the end is waited for. A TempFolder
  // that holds the copy should be declared before the Program, to be destroyed after it.
  if (Running()) {
    ::TerminateProcess(process_.hProcess, 99);
    ::WaitForSingleObject(process_.hProcess, kPatienceMs);
  }
  ::CloseHandle(process_.hThread);
  ::CloseHandle(process_.hProcess);
}

bool Program::Start(const std::wstring& executable, const std::string& folder, const std::wstring& title,
                    std::string* err) {
  const fs::path copy = PathOf(folder) / fs::path(executable).filename();
  if (!::CopyFileW(executable.c_str(), copy.c_str(), TRUE) && ::GetLastError() != ERROR_FILE_EXISTS) {
    *err = "cannot copy " + Utf8(executable) + " into " + folder;
    return false;
  }
  std::wstring command_line = L"\"" + copy.wstring() + L"\"";
  const std::wstring working_folder = PathOf(folder).parent_path().wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (!::CreateProcessW(copy.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        working_folder.c_str(), &startup, &process_)) {
    *err = "cannot start " + Utf8(copy.wstring()) + ": error " + std::to_string(::GetLastError());
    return false;
  }
  ::WaitForInputIdle(process_.hProcess, kPatienceMs);
  if (!WaitFor([&] { return (window_ = FindTopWindow(process_.dwProcessId, nullptr, title)) != nullptr; })) {
    *err = "no window titled " + Utf8(title) + " showed";
    return false;
  }
  return true;
}

// A process handle becomes signaled when the process ends, so a wait of no length times out only
// while it runs.
bool Program::Running() const { return ::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

bool Program::WaitForExit(DWORD* exit_code) {
  if (::WaitForSingleObject(process_.hProcess, kPatienceMs) != WAIT_OBJECT_0) return false;
  return ::GetExitCodeProcess(process_.hProcess, exit_code) != 0;
}

}  // namespace zezoreduz::win32::testing
