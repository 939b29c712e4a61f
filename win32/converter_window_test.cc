// The Windows window, driven through window messages: the real program,
// started in a folder of its own, for what a user sees and does; and a window
// of the test's own for what only the inside can tell (what was painted, the
// font, the icon's pixels, clicks during an operation).

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "samples/sample.h"
#include "services/window_layout.h"
#include "system/utf16.h"
#include "win32/caption_painter.h"
#include "win32/check.h"
#include "win32/check_box_font.h"
#include "win32/converter_window.h"
#include "win32/resource.h"
#include "win32/window_driver.h"
#include "workspace/printable.h"

namespace zezoreduz::win32::testing {
namespace {

constexpr wchar_t kProgramName[] = L"zezoreduz.exe";
constexpr char kProgramFolderName[] = "program";

// The window program beside this test program.
std::wstring WindowProgram() {
  wchar_t path[MAX_PATH * 4] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  std::wstring program(path, length);
  program.resize(program.find_last_of(L"\\/") + 1);
  return program + kProgramName;
}

// The resolution CTest set Wine up for, when it says, so that a setting
// Wine ignored cannot quietly test 96 dpi twice.
std::optional<UINT> ExpectedDpi() {
  const char* dpi = std::getenv("ZEZOREDUZ_TEST_DPI");
  if (dpi == nullptr || *dpi == '\0') return std::nullopt;
  return static_cast<UINT>(std::atoi(dpi));
}

std::string Join(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

// A folder for the program inside `temp`, so that the program's working
// folder, the one above, is another than the one it must work on.
std::string MakeProgramFolder(const TempFolder& temp) {
  const std::string folder = Join(temp.path(), kProgramFolderName);
  ::CreateDirectoryW(Utf16(folder).c_str(), nullptr);
  return folder;
}

bool StartProgram(Program* program, const std::string& folder) {
  std::string err;
  if (program->Start(WindowProgram(), folder, kWindowTitle, &err)) return true;
  Fail(__FILE__, __LINE__, "the window program did not start: " + err);
  return false;
}

// Presses the close box and expects the program to end with exit code 0.
void CloseAndExpectExit(Program* program) {
  ::PostMessageW(program->window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  DWORD exit_code = 99;
  EXPECT(program->WaitForExit(&exit_code));
  EXPECT_EQ(exit_code, DWORD{0});
}

// A track of one frame, 93,380 bytes: its markers in place, all else zero.
void WriteOneFrameTrack(const std::string& path) {
  const std::vector<std::uint8_t> track = BlankTrack(1);
  HANDLE file = ::CreateFileW(Utf16(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  DWORD written = 0;
  ::WriteFile(file, track.data(), static_cast<DWORD>(track.size()), &written, nullptr);
  ::CloseHandle(file);
}

void WriteFakeImages(const std::string& folder, int count) {
  const std::string files = Join(folder, "Files");
  ::CreateDirectoryW(Utf16(files).c_str(), nullptr);
  const std::string bytes(19254, 'x');
  for (int k = 0; k < count; ++k) {
    HANDLE file = ::CreateFileW(Utf16(Join(files, std::to_string(k) + ".bmp")).c_str(), GENERIC_WRITE, 0,
                                nullptr, CREATE_NEW, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
  }
}

// The text of a message box, its line ends as the program gave them.
std::wstring TextOf(const MessageBoxSeen& box) {
  std::wstring text = box.text;
  for (std::size_t at; (at = text.find(L"\r\n")) != std::wstring::npos;) text.erase(at, 1);
  return text;
}

// Closes the message box titled `title`, waiting for it; *text, when given,
// gets what it said. False, having failed the case, when it does not show.
bool CloseBox(const Program& program, const std::wstring& title, std::wstring* text = nullptr) {
  MessageBoxSeen box;
  if (!EXPECT(WaitForMessageBox(program.process_id(), title, &box))) return false;
  if (text != nullptr) *text = TextOf(box);
  EXPECT_EQ(box.owner, program.window());
  return EXPECT(PressOk(box));
}

// Finalizes the running program's disc with the check box as it is, closing
// the message that says so and the notice after it, titled `notice_title`;
// *pregap tells whether the box was ticked, *notice what the notice said.
// Returns false, having failed the case, when the messages or the captions
// that follow them do not show.
bool Finalize(const Program& program, bool* pregap, const std::wstring& notice_title, std::wstring* notice) {
  ::PostMessageW(program.Control(kFinalizeId), BM_CLICK, 0, 0);
  MessageBoxSeen box;
  if (!EXPECT(WaitForMessageBox(program.process_id(), L"RAZI ready to be written by CDRWIN!", &box))) return false;
  *pregap = ::SendMessageW(program.Control(kCheck1Id), BM_GETCHECK, 0, 0) == BST_CHECKED;
  EXPECT_EQ(box.text, std::wstring(L"Exit this program and use CDRWIN to burn."));
  if (!EXPECT(PressOk(box))) return false;
  if (!CloseBox(program, notice_title, notice)) return false;
  return EXPECT(WaitFor([&] {
    return WindowText(program.Control(kConvertId)) == L"Done!" &&
           WindowText(program.Control(kFinalizeId)) == L"Finished!";
  }));
}

// The text a track of one frame gets after finalizing: a burner refuses it.
constexpr wchar_t kOneFrameTooShort[] =
    L"0.BIN: its 1 frame lasts 0.53 seconds with the closing run, and a track on a CD must last at least 4 "
    L"seconds, 53 frames: a burner refuses a shorter one";

// What the window says after a message that sends the user to the user guide.
constexpr wchar_t kGuideNote[] =
    L"The user guide is GUIDE.html, in the folder that ZEZoreduz's zip unpacked to. Its part \"When a "
    L"message stops you\" says what this message means and what to do.";

struct Shown {
  std::wstring title;
  std::wstring text;
  HWND owner;
};

class RecordingPresenter final : public MessagePresenter {
 public:
  explicit RecordingPresenter(std::vector<Shown>* shown) : shown_(shown) {}
  void Present(HWND owner, const std::wstring& title, const std::wstring& text) override {
    shown_->push_back({title, text, owner});
  }

 private:
  std::vector<Shown>* shown_;
};

// Delivers the messages waiting for this thread's windows; returns WM_QUIT's
// exit code if one was among them.
std::optional<int> Pump() {
  std::optional<int> quit;
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      quit = static_cast<int>(message.wParam);
      continue;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return quit;
}

// A window of the test's own, on this thread, shown on `folder`. Its messages
// go to `shown`, or to real message boxes when that is null. When it goes, a
// WM_QUIT it posted goes too, which would end the next message box at once.
class OwnWindow {
 public:
  OwnWindow(const std::string& folder, std::vector<Shown>* shown, bool show = true)
      : window_(std::make_unique<ConverterWindow>(folder, ::GetModuleHandleW(nullptr))) {
    std::string err;
    if (!window_->Create(&err)) {
      Fail(__FILE__, __LINE__, "the window was not made: " + err);
      window_.reset();
      return;
    }
    if (shown != nullptr) window_->SetMessagePresenter(std::make_unique<RecordingPresenter>(shown));
    if (show) window_->Show();
    Pump();
  }
  ~OwnWindow() {
    window_.reset();
    Pump();
  }
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;

  bool made() const { return window_ != nullptr; }
  ConverterWindow& window() { return *window_; }
  HWND handle() const { return window_->handle(); }
  HWND Control(int id) const { return ::GetDlgItem(window_->handle(), id); }

 private:
  std::unique_ptr<ConverterWindow> window_;
};

// Records the text a button has each time it is painted.
class PaintRecorder {
 public:
  explicit PaintRecorder(HWND button) : button_(button) {
    ::SetWindowSubclass(button_, Record, 1, reinterpret_cast<DWORD_PTR>(this));
  }
  ~PaintRecorder() { ::RemoveWindowSubclass(button_, Record, 1); }
  PaintRecorder(const PaintRecorder&) = delete;
  PaintRecorder& operator=(const PaintRecorder&) = delete;

  std::vector<std::wstring> painted;

 private:
  static LRESULT CALLBACK Record(HWND window, UINT message, WPARAM w_param, LPARAM l_param, UINT_PTR,
                                 DWORD_PTR self) {
    if (message == WM_PAINT) reinterpret_cast<PaintRecorder*>(self)->painted.push_back(WindowText(window));
    return ::DefSubclassProc(window, message, w_param, l_param);
  }

  HWND button_;
};

// An icon's pixels, top row first, as 0x00RRGGBB, its mask: not zero where
// the icon is transparent, and its alpha (0 throughout for an icon without).
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> colour;
  std::vector<std::uint32_t> mask;
  std::vector<std::uint8_t> alpha;
  bool Transparent(int x, int y) const { return mask[static_cast<std::size_t>(y * width + x)] != 0; }
  int Alpha(int x, int y) const { return alpha[static_cast<std::size_t>(y * width + x)]; }
};

IconImage ReadIcon(HICON icon) {
  IconImage image;
  ICONINFO info{};
  if (!::GetIconInfo(icon, &info)) return image;
  BITMAP bitmap{};
  ::GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
  image.width = bitmap.bmWidth;
  image.height = bitmap.bmHeight;
  HDC screen = ::GetDC(nullptr);
  auto read = [&](HBITMAP source, std::vector<std::uint32_t>* pixels) {
    BITMAPINFO format{};
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), image.width, -image.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    pixels->assign(static_cast<std::size_t>(image.width * image.height), 0);
    ::GetDIBits(screen, source, 0, static_cast<UINT>(image.height), pixels->data(), &format, DIB_RGB_COLORS);
  };
  read(info.hbmColor, &image.colour);
  read(info.hbmMask, &image.mask);
  for (std::uint32_t& pixel : image.colour) {
    image.alpha.push_back(static_cast<std::uint8_t>(pixel >> 24));
    pixel &= 0xFFFFFF;
  }
  for (std::uint32_t& pixel : image.mask) pixel &= 0xFFFFFF;
  ::ReleaseDC(nullptr, screen);
  ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  return image;
}

// Whether two icons draw the same picture at `size` pixels.
bool SameImage(HICON a, HICON b, int size) {
  HDC screen = ::GetDC(nullptr);
  auto draw = [&](HICON icon) {
    BITMAPINFO format{};
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = ::CreateCompatibleDC(screen);
    HGDIOBJ previous = ::SelectObject(dc, bitmap);
    ::DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
    ::GdiFlush();
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    std::vector<std::uint32_t> copy(pixels, pixels + size * size);
    ::SelectObject(dc, previous);
    ::DeleteDC(dc);
    ::DeleteObject(bitmap);
    return copy;
  };
  const bool same = draw(a) == draw(b);
  ::ReleaseDC(nullptr, screen);
  return same;
}

struct IconEntry {
  int width;
  int height;
  int bits_per_pixel;
  friend bool operator==(const IconEntry&, const IconEntry&) = default;
};

std::string Show(const std::vector<IconEntry>& entries) {
  std::string text;
  for (const IconEntry& entry : entries) {
    text += std::to_string(entry.width) + "x" + std::to_string(entry.height) + "@" +
            std::to_string(entry.bits_per_pixel) + " ";
  }
  return text;
}

// The images an icon resource of `module` holds, from its directory.
std::vector<IconEntry> IconDirectory(HMODULE module, int id) {
#pragma pack(push, 2)
  struct Header {
    WORD reserved;
    WORD type;
    WORD count;
  };
  struct Entry {
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bits_per_pixel;
    DWORD bytes;
    WORD id;
  };
#pragma pack(pop)
  std::vector<IconEntry> entries;
  HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  if (found == nullptr) return entries;
  const auto* bytes = static_cast<const BYTE*>(::LockResource(::LoadResource(module, found)));
  const DWORD size = ::SizeofResource(module, found);
  if (bytes == nullptr || size < sizeof(Header)) return entries;
  Header header;
  std::memcpy(&header, bytes, sizeof(header));
  for (WORD k = 0; k < header.count && sizeof(Header) + (k + 1) * sizeof(Entry) <= size; ++k) {
    Entry entry;
    std::memcpy(&entry, bytes + sizeof(Header) + k * sizeof(Entry), sizeof(entry));
    entries.push_back({entry.width == 0 ? 256 : entry.width, entry.height == 0 ? 256 : entry.height,
                       entry.bits_per_pixel});
  }
  std::sort(entries.begin(), entries.end(),
            [](const IconEntry& a, const IconEntry& b) { return a.width < b.width; });
  return entries;
}

int IdealWidth(HWND check_box) {
  SIZE ideal{};
  if (!::SendMessageW(check_box, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal))) return -1;
  return ideal.cx;
}

LOGFONTW FontOf(HWND control) {
  LOGFONTW font{};
  ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)), sizeof(font), &font);
  return font;
}

// The width `check_box` needs at `font`; it keeps the font it has.
int WidthAt(HWND check_box, HFONT font, UINT dpi) {
  const WPARAM had = static_cast<WPARAM>(::SendMessageW(check_box, WM_GETFONT, 0, 0));
  ::SendMessageW(check_box, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  const int width = CheckBoxWidth(check_box, dpi);
  ::SendMessageW(check_box, WM_SETFONT, had, FALSE);
  return width;
}

int HeightOf(HFONT font) {
  LOGFONTW description{};
  ::GetObjectW(font, sizeof(description), &description);
  return std::abs(description.lfHeight);
}

void StartState() {
  TempFolder temp;
  const std::string folder = MakeProgramFolder(temp);
  Program program;
  REQUIRE(StartProgram(&program, folder));
  HWND window = program.window();
  HWND convert = program.Control(kConvertId);
  HWND check1 = program.Control(kCheck1Id);
  HWND finalize = program.Control(kFinalizeId);
  REQUIRE(convert != nullptr && check1 != nullptr && finalize != nullptr);

  EXPECT_EQ(WindowText(window), std::wstring(L"ZEZoreduz"));
  EXPECT_EQ(WindowText(convert), std::wstring(L"Convert"));
  EXPECT_EQ(WindowText(finalize), std::wstring(L"Finalize Disc"));
  EXPECT_EQ(WindowText(check1), std::wstring(L"Include 2 second pregap?"));
  EXPECT_EQ(::SendMessageW(check1, BM_GETCHECK, 0, 0), LRESULT{BST_CHECKED});
  EXPECT_EQ(::GetWindowLongPtrW(convert, GWL_STYLE) & BS_TYPEMASK, LONG_PTR{BS_PUSHBUTTON});
  EXPECT_EQ(::GetWindowLongPtrW(finalize, GWL_STYLE) & BS_TYPEMASK, LONG_PTR{BS_PUSHBUTTON});
  EXPECT_EQ(::GetWindowLongPtrW(check1, GWL_STYLE) & BS_TYPEMASK, LONG_PTR{BS_AUTOCHECKBOX});

  // The layout comes from the twips table at the window's DPI, which the
  // program is aware of, so that nothing scales it behind its back.
  const UINT dpi = ::GetDpiForWindow(window);
  if (const std::optional<UINT> expected = ExpectedDpi()) EXPECT_EQ(dpi, *expected);
  EXPECT_EQ(::GetAwarenessFromDpiAwarenessContext(::GetWindowDpiAwarenessContext(window)),
            DPI_AWARENESS_PER_MONITOR_AWARE);
  EXPECT_EQ(ClientAreaOnScreen(window), TwipsToPixels(layout::kClientArea, dpi));
  EXPECT_EQ(PlaceInParent(convert), TwipsToPixels(layout::kConvert, dpi));
  EXPECT_EQ(PlaceInParent(finalize), TwipsToPixels(layout::kFinalize, dpi));
  EXPECT_EQ(PlaceInParent(check1), TwipsToPixels(layout::kCheck1, dpi));
  if (dpi == 96) {
    EXPECT_EQ(ClientAreaOnScreen(window), (Box{110, 102, 162, 110}));
    EXPECT_EQ(PlaceInParent(convert), (Box{32, 8, 97, 28}));
    EXPECT_EQ(PlaceInParent(finalize), (Box{32, 48, 97, 28}));
    EXPECT_EQ(PlaceInParent(check1), (Box{16, 80, 161, 25}));
  }
  const Box check_box = PlaceInParent(check1);
  EXPECT(check_box.x + check_box.width > ClientAreaOnScreen(window).width);  // clipped at the edge

  // A fixed border and a close box: no sizing frame, no minimize or maximize box.
  const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
  EXPECT_EQ(style & WS_CAPTION, LONG_PTR{WS_CAPTION});
  EXPECT(style & WS_SYSMENU);
  EXPECT(!(style & WS_THICKFRAME));
  EXPECT(!(style & WS_MINIMIZEBOX));
  EXPECT(!(style & WS_MAXIMIZEBOX));
  EXPECT(!(style & (WS_CHILD | WS_POPUP)));

  // Tab order Convert, Check1, Finalize and round again; the focus starts on
  // Convert, and Space reaches the check box.
  EXPECT_EQ(FocusOf(window), convert);
  for (HWND next : {check1, finalize, convert, check1}) {
    HWND focus = FocusOf(window);
    REQUIRE(focus != nullptr);
    PostKey(focus, VK_TAB);
    REQUIRE(WaitFor([&] { return FocusOf(window) == next; }));
  }
  PostKey(check1, VK_SPACE);
  EXPECT(WaitFor([&] { return ::SendMessageW(check1, BM_GETCHECK, 0, 0) == BST_UNCHECKED; }));

  CloseAndExpectExit(&program);
}

void Check1IsTickedBeforeTheWindowFirstShows() {
  TempFolder temp;
  OwnWindow own(temp.path(), nullptr, /*show=*/false);
  REQUIRE(own.made());
  EXPECT(!::IsWindowVisible(own.handle()));
  EXPECT_EQ(own.window().CheckBoxState(), 1);
  EXPECT_EQ(own.window().GetCaption(Button::kConvert), std::string("Convert"));
  EXPECT_EQ(own.window().GetCaption(Button::kFinalize), std::string("Finalize Disc"));
}

void TheIconIsADiscInSixteenColoursAndLargerInFullColour() {
  // What the program holds: 32 x 32 and 16 x 16, 4 bits a pixel, and 48 x 48
  // and 256 x 256 at 32 for Explorer's larger views.
  HMODULE program =
      ::LoadLibraryExW(WindowProgram().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  REQUIRE(program != nullptr);
  const std::vector<IconEntry> entries = IconDirectory(program, ZEZOREDUZ_ICON);
  EXPECT_EQ(entries, (std::vector<IconEntry>{{16, 16, 4}, {32, 32, 4}, {48, 48, 32}, {256, 256, 32}}));

  // The large ones as the system loads them (the 256, a PNG inside the
  // icon, decoded): many colours and soft edges, the hole and the corners clear.
  for (int size : {48, 256}) {
    Row row(std::to_string(size) + " x " + std::to_string(size) + " in full colour");
    HICON icon = static_cast<HICON>(::LoadImageW(program, MAKEINTRESOURCEW(ZEZOREDUZ_ICON), IMAGE_ICON,
                                                 size, size, LR_DEFAULTCOLOR));
    if (!EXPECT(icon != nullptr)) continue;
    const IconImage image = ReadIcon(icon);
    ::DestroyIcon(icon);
    if (!EXPECT_EQ(image.width, size) || !EXPECT_EQ(image.height, size)) continue;
    std::set<std::uint32_t> colours;
    int partly_clear = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        if (image.Alpha(x, y) > 0) colours.insert(image.colour[static_cast<std::size_t>(y * size + x)]);
        if (image.Alpha(x, y) > 0 && image.Alpha(x, y) < 255) ++partly_clear;
      }
    }
    EXPECT(colours.size() > 16);
    EXPECT(partly_clear > 0);
    EXPECT_EQ(image.Alpha(size / 2, size / 2), 0);  // the centre hole
    EXPECT_EQ(image.Alpha(0, 0), 0);
    EXPECT_EQ(image.Alpha(size / 2, 1), 255);  // the rim
  }
  ::FreeLibrary(program);

  // What the window shows in its title and in the task bar.
  TempFolder temp;
  OwnWindow own(temp.path(), nullptr);
  REQUIRE(own.made());
  for (auto [kind, size] : {std::pair{ICON_BIG, 32}, std::pair{ICON_SMALL, 16}}) {
    Row row(std::to_string(size) + " x " + std::to_string(size));
    HICON icon = reinterpret_cast<HICON>(::SendMessageW(own.handle(), WM_GETICON, kind, 0));
    if (!EXPECT(icon != nullptr)) continue;
    const IconImage image = ReadIcon(icon);
    if (!EXPECT_EQ(image.width, size) || !EXPECT_EQ(image.height, size)) continue;
    std::set<std::uint32_t> colours;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        if (!image.Transparent(x, y)) colours.insert(image.colour[static_cast<std::size_t>(y * size + x)]);
      }
    }
    EXPECT(colours.size() > 1 && colours.size() <= 16);
    EXPECT(image.Transparent(size / 2, size / 2));  // the centre hole
    EXPECT(image.Transparent(0, 0));
    EXPECT(!image.Transparent(size / 2, 1));  // the rim
  }
}

void ConvertWritesTheTrackAndEndsTheProgram() {
  TempFolder temp;
  const std::string folder = MakeProgramFolder(temp);
  std::string err;
  REQUIRE(WriteSample(folder, 3, &err));
  Program program;
  REQUIRE(StartProgram(&program, folder));

  ::PostMessageW(program.Control(kConvertId), BM_CLICK, 0, 0);

  MessageBoxSeen box;
  REQUIRE(WaitForMessageBox(program.process_id(), L"RAZI track complete!", &box));
  // 11,760 x 3 + 81,620 bytes are 114 KB.
  EXPECT_EQ(box.text, std::wstring(L"Total file size of all tracks created so far is: 114KB"));
  EXPECT_EQ(box.owner, program.window());
  REQUIRE(PressOk(box));
  // Then a notice of the window's own, before the program ends: here that a
  // burner takes no track this short, then the track and the room left.
  EXPECT(program.Running());
  std::wstring notice;
  REQUIRE(CloseBox(program, L"Track too short to burn!", &notice));
  EXPECT_EQ(notice, L"0.BIN: its 3 frames last 0.67 seconds with the closing run, and a track on a CD must last "
                    L"at least 4 seconds, 53 frames: a burner refuses a shorter one\n\nTrack written: " +
                        Utf16(Join(folder, "0.BIN")) +
                        L" (3 frames, 0:00.20 at 15 frames a second).\n\nRoom left on the disc: 314182 KB, a "
                        L"track of 27350 frames (30:23.33).");
  DWORD exit_code = 99;
  REQUIRE(program.WaitForExit(&exit_code));
  EXPECT_EQ(exit_code, DWORD{0});
  EXPECT_EQ(FileSize(Join(folder, "0.BIN")), std::int64_t{11760 * 3 + 81620});
}

// Each step a run of the program of its own, as a user starts it for each.
void ConvertWarnsOfWhatToDoNext() {
  const std::wstring repeat =
      L"1.BIN holds the same frames and sound as 0.BIN, the track before it: was Files refilled? If it was not, "
      L"delete 1.BIN, put the next track's frame images and audio.wav into Files, and convert again.";
  struct Case {
    const char* name;
    std::vector<std::string> before;
    std::wstring title;
    std::wstring first;  // with FOLDER for the program folder
  };
  const Case cases[] = {
      {"Files not refilled", {"convert"}, L"Same track as before!", repeat},
      {"after finalizing", {"convert", "finalize", "refill"}, L"Finalize the disc again!",
       L"The new track took the filler's place: FOLDER\\1.BIN and FOLDER\\RAZI.cue, left by the last "
       L"finalization, were removed. Finalize the disc again once all its tracks are made."},
  };
  for (const Case& c : cases) {
    Row row(c.name);
    [&] {
      TempFolder temp;
      const std::string folder = MakeProgramFolder(temp);
      std::string err;
      REQUIRE(WriteSample(folder, 60, &err));
      auto convert = [&](const std::wstring& title, std::wstring* notice) {
        Program program;
        if (!StartProgram(&program, folder)) return false;
        ::PostMessageW(program.Control(kConvertId), BM_CLICK, 0, 0);
        if (!CloseBox(program, L"RAZI track complete!") || !CloseBox(program, title, notice)) return false;
        DWORD exit_code = 99;
        return EXPECT(program.WaitForExit(&exit_code)) && EXPECT_EQ(exit_code, DWORD{0});
      };
      for (const std::string& step : c.before) {
        if (step == "convert") {
          std::wstring notice;
          REQUIRE(convert(L"Track written", &notice));
          EXPECT(notice.starts_with(L"Track written: " + Utf16(Join(folder, "0.BIN")) +
                                    L" (60 frames, 0:04.00 at 15 frames a second).\n\nRoom left on the disc: "));
        } else if (step == "finalize") {
          Program program;
          REQUIRE(StartProgram(&program, folder));
          bool pregap = false;
          std::wstring notice;
          REQUIRE(Finalize(program, &pregap, L"Burning on Windows", &notice));
          EXPECT_EQ(notice, L"Check it and see how to burn it with: razi burn " + Utf16(ShellQuoted(folder)) +
                                L"\n\nIt checks the disc as razi inspect does, then says how to burn RAZI.cue "
                                L"with a burning program that reads cue sheets.");
          CloseAndExpectExit(&program);
        } else {
          std::filesystem::remove_all(std::filesystem::path(Utf16(Join(folder, "Files"))));
          REQUIRE(WriteSample(folder, 61, &err));
        }
      }
      std::wstring notice;
      REQUIRE(convert(c.title, &notice));
      std::wstring first = c.first;
      for (std::size_t at; (at = first.find(L"FOLDER")) != std::wstring::npos;) first.replace(at, 6, Utf16(folder));
      EXPECT_EQ(notice.substr(0, notice.find(L"\n\n")), first);
      EXPECT(notice.find(L"\n\nRoom left on the disc: ") != std::wstring::npos);
    }();
  }
}

// A program folder on a share, \\SERVER\share\program, started from there
// by its plain and its verbatim path: under Wine a share is the folder
// dosdevices\unc\SERVER\share of the prefix, which the check makes itself.
void ConvertWorksInAProgramFolderOnAShare() {
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix == nullptr || prefix[0] != '/') return;  // outside Wine a share is set up by hand
  std::string unix_prefix = prefix;
  std::replace(unix_prefix.begin(), unix_prefix.end(), '/', '\\');
  const std::string server = "zezoreduz-window-" + std::to_string(::GetCurrentProcessId());
  const std::string unc = "Z:" + unix_prefix + "\\dosdevices\\unc", local = unc + "\\" + server;
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(Utf16(local)), ignored);  // a failed run's
  ::CreateDirectoryW(Utf16(unc).c_str(), nullptr);
  ::CreateDirectoryW(Utf16(local).c_str(), nullptr);
  ::CreateDirectoryW(Utf16(local + "\\share").c_str(), nullptr);
  const std::string plain = "\\\\" + server + "\\share";
  for (const std::string& share : {plain, "\\\\?\\UNC\\" + server + "\\share"}) {
    const std::string folder = Join(share, share == plain ? "plain" : "verbatim");
    ::CreateDirectoryW(Utf16(folder).c_str(), nullptr);
    std::string err;
    REQUIRE(WriteSample(folder, 3, &err));
    Program program;
    REQUIRE(StartProgram(&program, folder));
    ::PostMessageW(program.Control(kConvertId), BM_CLICK, 0, 0);
    MessageBoxSeen box;
    REQUIRE(WaitForMessageBox(program.process_id(), L"RAZI track complete!", &box));
    EXPECT_EQ(box.text, std::wstring(L"Total file size of all tracks created so far is: 114KB"));
    REQUIRE(PressOk(box));
    REQUIRE(CloseBox(program, L"Track too short to burn!"));
    DWORD exit_code = 99;
    REQUIRE(program.WaitForExit(&exit_code));
    EXPECT_EQ(exit_code, DWORD{0});
    EXPECT_EQ(FileSize(Join(local, share == plain ? "share\\plain\\0.BIN" : "share\\verbatim\\0.BIN")),
              std::int64_t{11760 * 3 + 81620});
  }
  std::filesystem::remove_all(std::filesystem::path(Utf16(local)), ignored);
}

void CaptionsShowDuringTheRunAndTheLastOneAlways() {
  TempFolder temp;
  std::string err;
  REQUIRE(WriteSample(temp.path(), 400, &err));
  std::vector<Shown> shown;
  OwnWindow own(temp.path(), &shown);
  REQUIRE(own.made());
  HWND convert = own.Control(kConvertId);
  PaintRecorder recorder(convert);

  const std::int64_t start = SteadyMilliseconds();
  ::SendMessageW(convert, BM_CLICK, 0, 0);  // returns when the operation has returned
  const std::int64_t took = SteadyMilliseconds() - start;

  // The first count was painted during the run, without the message loop,
  // and the last caption before the operation returned. (Paints of "Convert"
  // come from the button being pressed.)
  std::vector<std::wstring> captions;
  std::copy_if(recorder.painted.begin(), recorder.painted.end(), std::back_inserter(captions),
               [](const std::wstring& text) { return text != L"Convert"; });
  REQUIRE(!captions.empty());
  EXPECT_EQ(captions.front(), std::wstring(L" 0"));
  EXPECT_EQ(captions.back(), std::wstring(L"Done!"));
  const std::size_t most = static_cast<std::size_t>(took / RefreshInterval() + 3);
  if (!EXPECT(captions.size() <= most)) {
    Fail(__FILE__, __LINE__, std::to_string(captions.size()) + " paints in " + std::to_string(took) + " ms");
  }
  // The design's message, then the notice, and the end only after both.
  EXPECT_EQ(shown.size(), std::size_t{2});
  if (shown.size() == 2) EXPECT_EQ(shown[1].title, std::wstring(L"Track written"));
  const std::optional<int> quit = Pump();
  EXPECT(quit.has_value() && *quit == 0);
}

void RefusalsKeepTheWindowOpenWithTheCount() {
  struct Refusal {
    const char* name;
    int images;
    const wchar_t* title;
    const wchar_t* caption;
  };
  const Refusal refusals[] = {
      {"no images", 0, L"BMP files not found!", L" 0"},
      {"no audio", 12, L"BIN file not found!", L" 12"},
  };
  for (const Refusal& refusal : refusals) {
    Row row(refusal.name);
    [&] {
      TempFolder temp;
      const std::string folder = MakeProgramFolder(temp);
      WriteFakeImages(folder, refusal.images);
      Program program;
      REQUIRE(StartProgram(&program, folder));
      const std::vector<std::string> before = Listing(folder);

      for (int click = 1; click <= 2; ++click) {  // and Convert can be clicked again
        Row again("click " + std::to_string(click));
        ::PostMessageW(program.Control(kConvertId), BM_CLICK, 0, 0);
        MessageBoxSeen box;
        REQUIRE(WaitForMessageBox(program.process_id(), refusal.title, &box));
        EXPECT(TextOf(box).ends_with(L" please read user guide and try again.\n\n" + std::wstring(kGuideNote)));
        EXPECT_EQ(WindowText(program.Control(kConvertId)), std::wstring(refusal.caption));
        REQUIRE(PressOk(box));
      }
      EXPECT(program.Running());
      EXPECT_EQ(Listing(folder), before);
      CloseAndExpectExit(&program);
    }();
  }
}

// A program folder that lets no file be made in it, as one under Program
// Files or on a read-only share: Convert and Finalize Disc each say so at
// once, and the window stays. tests/windows/read-only-folder.sh makes such a
// folder, with the program in it, and names it in ZEZOREDUZ_READ_ONLY_FOLDER;
// without one there is nothing to check.
void AFolderThatTakesNoFileSaysSo() {
  const char* given = std::getenv("ZEZOREDUZ_READ_ONLY_FOLDER");
  if (given == nullptr || *given == '\0') return;
  const std::string folder = given;
  Program program;
  REQUIRE(StartProgram(&program, folder));
  for (int id : {kConvertId, kFinalizeId}) {
    Row row(id == kConvertId ? "Convert" : "Finalize Disc");
    ::PostMessageW(program.Control(id), BM_CLICK, 0, 0);
    MessageBoxSeen box;
    REQUIRE(WaitForMessageBox(program.process_id(), L"Program folder not writable!", &box));
    EXPECT_EQ(box.text, L"Could not work in the program folder " + Utf16(folder) +
                            L": Permission denied. Nothing was written. Copy the folder to one you "
                            L"may write in, then work there.");
    REQUIRE(PressOk(box));
  }
  EXPECT(program.Running());
  CloseAndExpectExit(&program);
}

void FinalizeFollowsTheCheckBox() {
  for (bool ticked : {true, false}) {
    Row row(ticked ? "ticked" : "cleared");
    [&] {
      TempFolder temp;
      const std::string folder = MakeProgramFolder(temp);
      WriteOneFrameTrack(Join(folder, "0.BIN"));
      Program program;
      REQUIRE(StartProgram(&program, folder));
      if (!ticked) ::SendMessageW(program.Control(kCheck1Id), BM_CLICK, 0, 0);

      bool pregap = false;
      std::wstring notice;
      REQUIRE(Finalize(program, &pregap, L"Too short to burn!", &notice));

      EXPECT_EQ(pregap, ticked);
      EXPECT_EQ(notice, std::wstring(kOneFrameTooShort));
      const std::string sheet = ReadBytes(Join(folder, "RAZI.cue"));
      EXPECT_EQ(sheet.find("PREGAP 00:02:00\r\n") != std::string::npos, ticked);
      EXPECT(sheet.find("FILE 1.BIN BINARY\r\n") != std::string::npos);
      EXPECT_EQ(FileSize(Join(folder, "1.BIN")), std::int64_t{315000000 - 91000});
      EXPECT(program.Running());
      CloseAndExpectExit(&program);
    }();
  }
}

void AfterFinalizingEitherButtonEndsTheProgram() {
  struct Click {
    const char* name;
    int id;
  };
  for (const Click& click : {Click{"Convert", kConvertId}, Click{"Finalize", kFinalizeId}}) {
    Row row(click.name);
    [&] {
      TempFolder temp;
      const std::string folder = MakeProgramFolder(temp);
      WriteOneFrameTrack(Join(folder, "0.BIN"));
      Program program;
      REQUIRE(StartProgram(&program, folder));
      bool pregap = false;
      std::wstring notice;
      REQUIRE(Finalize(program, &pregap, L"Too short to burn!", &notice));
      // Files that a further run would look at: it must not.
      ::DeleteFileW(Utf16(Join(folder, "1.BIN")).c_str());
      ::DeleteFileW(Utf16(Join(folder, "RAZI.cue")).c_str());
      const std::vector<std::string> before = Listing(folder);

      ::PostMessageW(program.Control(click.id), BM_CLICK, 0, 0);

      // A message box would keep it from ending.
      DWORD exit_code = 99;
      REQUIRE(program.WaitForExit(&exit_code));
      EXPECT_EQ(exit_code, DWORD{0});
      EXPECT_EQ(Listing(folder), before);
    }();
  }
}

void CaptionPainterPaintsAtOnceButAtMostOncePerInterval() {
  constexpr int kInterval = 16;
  TempFolder temp;
  OwnWindow own(temp.path(), nullptr);
  REQUIRE(own.made());
  HWND button = own.Control(kConvertId);
  std::int64_t now = 1000;
  CaptionPainter painter(kInterval, [&now] { return now; });
  PaintRecorder recorder(button);

  painter.Set(button, L"first");
  EXPECT(recorder.painted == std::vector<std::wstring>{L"first"});

  now += kInterval - 1;
  painter.Set(button, L"second");
  EXPECT_EQ(recorder.painted.size(), std::size_t{1});
  EXPECT_EQ(WindowText(button), std::wstring(L"first"));  // a button may paint when its text is set
  EXPECT_EQ(painter.Get(button), std::wstring(L"second"));

  now += 1;
  painter.Set(button, L"third");
  EXPECT(recorder.painted == (std::vector<std::wstring>{L"first", L"third"}));

  // A simulated second of 100,000 captions: one paint an interval, and the last.
  recorder.painted.clear();
  for (int i = 0; i < 100000; ++i) {
    if (i % 100 == 0) ++now;
    painter.Set(button, std::to_wstring(i));
  }
  painter.Flush();
  EXPECT(recorder.painted.size() >= 1000 / kInterval - 1 && recorder.painted.size() <= 1000 / kInterval + 2);
  EXPECT_EQ(recorder.painted.back(), std::wstring(L"99999"));
  EXPECT_EQ(WindowText(button), std::wstring(L"99999"));

  const std::size_t paints = recorder.painted.size();
  painter.Flush();  // nothing owed
  EXPECT_EQ(recorder.painted.size(), paints);
}

void TheRealMessageBox() {
  TempFolder temp;
  const std::string folder = MakeProgramFolder(temp);
  Program program;
  REQUIRE(StartProgram(&program, folder));

  ::PostMessageW(program.Control(kConvertId), BM_CLICK, 0, 0);  // no images

  MessageBoxSeen box;
  REQUIRE(WaitForMessageBox(program.process_id(), L"BMP files not found!", &box));
  EXPECT_EQ(TextOf(box), L"I couldn't find .bmp files in " + Utf16(folder) +
                            L"\\Files\\ please read user guide and try again.\n\n" + kGuideNote);
  EXPECT(box.buttons == std::vector<std::wstring>{L"OK"});
  EXPECT(box.icon != nullptr);
  EXPECT_EQ(box.owner, program.window());
  EXPECT(!::IsWindowEnabled(program.window()));  // modal
  REQUIRE(PressOk(box));
  EXPECT(WaitFor([&] { return ::IsWindowEnabled(program.window()) != FALSE; }));
  EXPECT(program.Running());
  CloseAndExpectExit(&program);
}

void TheMessageBoxShowsTheInformationIcon() {
  TempFolder temp;
  OwnWindow own(temp.path(), nullptr);  // with its own MessageBoxW
  REQUIRE(own.made());
  bool found = false;
  bool information = false;
  // The box runs its loop on this thread, so another one reads and closes it;
  // should it not find the box, it closes whatever dialog shows instead.
  std::thread reader([&] {
    MessageBoxSeen box;
    found = WaitForMessageBox(::GetCurrentProcessId(), L"BMP files not found!", &box);
    if (found) {
      HICON shown = reinterpret_cast<HICON>(::SendMessageW(box.icon, STM_GETICON, 0, 0));
      const int size = ::GetSystemMetrics(SM_CXICON);
      information = shown != nullptr && SameImage(shown, ::LoadIconW(nullptr, IDI_INFORMATION), size);
      // Not PressOk, which would wait for this thread's window to take messages
      // while that thread waits for this one.
      ::PostMessageW(::GetDlgItem(box.box, IDOK), BM_CLICK, 0, 0);
      return;
    }
    HWND any = nullptr;
    WaitFor([&] { return (any = ::FindWindowW(L"#32770", nullptr)) != nullptr; }, 2000);
    if (any != nullptr) ::PostMessageW(any, WM_CLOSE, 0, 0);
  });
  ::SendMessageW(own.Control(kConvertId), BM_CLICK, 0, 0);  // returns once the box is closed
  reader.join();
  EXPECT(found);
  EXPECT(information);
}

void TheCloseBoxEndsTheProgram() {
  TempFolder temp;
  const std::string folder = MakeProgramFolder(temp);
  Program program;
  REQUIRE(StartProgram(&program, folder));
  CloseAndExpectExit(&program);
  EXPECT_EQ(Listing(folder), std::vector<std::string>{"zezoreduz.exe"});
}

// Clicks and the close box that reach the window inside an operation, as a
// message box's loop would deliver them.
class MeddlingPresenter final : public MessagePresenter {
 public:
  explicit MeddlingPresenter(int* presented) : presented_(presented) {}
  void Present(HWND owner, const std::wstring&, const std::wstring&) override {
    ++*presented_;
    ::SendMessageW(::GetDlgItem(owner, kConvertId), BM_CLICK, 0, 0);
    ::SendMessageW(::GetDlgItem(owner, kFinalizeId), BM_CLICK, 0, 0);
    ::SendMessageW(owner, WM_CLOSE, 0, 0);
  }

 private:
  int* presented_;
};

void AnOperationIgnoresClicksAndTheCloseBox() {
  TempFolder temp;
  OwnWindow own(temp.path(), nullptr);
  REQUIRE(own.made());
  int presented = 0;
  own.window().SetMessagePresenter(std::make_unique<MeddlingPresenter>(&presented));

  ::SendMessageW(own.Control(kConvertId), BM_CLICK, 0, 0);  // no images: a message

  EXPECT_EQ(presented, 1);  // no second operation started inside the first
  EXPECT(!Pump().has_value());
  EXPECT(::IsWindow(own.handle()));
  ::SendMessageW(own.handle(), WM_CLOSE, 0, 0);  // between operations it ends the program
  const std::optional<int> quit = Pump();
  EXPECT(quit.has_value() && *quit == 0);
}

void TheCheckBoxCaptionShowsWhole() {
  TempFolder temp;
  OwnWindow own(temp.path(), nullptr);
  REQUIRE(own.made());
  HWND check1 = own.Control(kCheck1Id);
  const UINT dpi = ::GetDpiForWindow(own.handle());

  const int visible_width = layout::VisibleCheck1Width(dpi);
  if (dpi == 96) EXPECT_EQ(visible_width, 146);
  if (dpi == 192) EXPECT_EQ(visible_width, 292);

  // The box, its gap and the caption, as the control measures them; and at
  // least the box and the text, as measured here.
  const int needed = IdealWidth(check1);
  REQUIRE(needed > 0);
  EXPECT(needed <= visible_width);
  const LOGFONTW font = FontOf(check1);
  HFONT handle = reinterpret_cast<HFONT>(::SendMessageW(check1, WM_GETFONT, 0, 0));
  HDC dc = ::GetDC(check1);
  HGDIOBJ previous = ::SelectObject(dc, handle);
  SIZE text{};
  ::GetTextExtentPoint32W(dc, L"Include 2 second pregap?", 24, &text);
  ::SelectObject(dc, previous);
  ::ReleaseDC(check1, dc);
  EXPECT(::GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi) + text.cx <= visible_width);

  // The system's message font, or one a pixel larger would not fit.
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  REQUIRE(::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi));
  const LOGFONTW message_font = metrics.lfMessageFont;
  EXPECT_EQ(std::wstring(font.lfFaceName), std::wstring(message_font.lfFaceName));
  EXPECT(std::abs(font.lfHeight) <= std::abs(message_font.lfHeight));
  if (std::abs(font.lfHeight) < std::abs(message_font.lfHeight)) {
    LOGFONTW larger = font;
    larger.lfHeight += font.lfHeight < 0 ? -1 : 1;
    HFONT larger_font = ::CreateFontIndirectW(&larger);
    HWND scratch = ::CreateWindowExW(0, WC_BUTTONW, L"Include 2 second pregap?", WS_CHILD | BS_AUTOCHECKBOX, 0, 0,
                                     10, 10, own.handle(), nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(scratch, WM_SETFONT, reinterpret_cast<WPARAM>(larger_font), FALSE);
    EXPECT(IdealWidth(scratch) > visible_width);
    ::DestroyWindow(scratch);
    ::DeleteObject(larger_font);
  }

  // The three controls look alike.
  EXPECT_EQ(::SendMessageW(own.Control(kConvertId), WM_GETFONT, 0, 0), ::SendMessageW(check1, WM_GETFONT, 0, 0));
  EXPECT_EQ(::SendMessageW(own.Control(kFinalizeId), WM_GETFONT, 0, 0), ::SendMessageW(check1, WM_GETFONT, 0, 0));
}

void TheCheckBoxFontShrinksUntilTheCaptionFits() {
  TempFolder temp;
  OwnWindow own(temp.path(), nullptr);
  REQUIRE(own.made());
  HWND check1 = own.Control(kCheck1Id);
  const UINT dpi = ::GetDpiForWindow(own.handle());
  const int visible_width = layout::VisibleCheck1Width(dpi);
  const LPARAM font_before = ::SendMessageW(check1, WM_GETFONT, 0, 0);
  LOGFONTW large = MessageFont(dpi);
  large.lfHeight *= 3;

  // Three times the message font is too large; the font that comes out fits,
  // and one a pixel larger would not.
  HFONT fitted = FitCheckBoxFont(check1, large, visible_width, dpi);
  REQUIRE(fitted != nullptr);
  EXPECT(HeightOf(fitted) < std::abs(large.lfHeight));
  EXPECT(WidthAt(check1, fitted, dpi) <= visible_width);
  LOGFONTW one_larger{};
  ::GetObjectW(fitted, sizeof(one_larger), &one_larger);
  one_larger.lfHeight += one_larger.lfHeight < 0 ? -1 : 1;
  HFONT larger = ::CreateFontIndirectW(&one_larger);
  EXPECT(WidthAt(check1, larger, dpi) > visible_width);
  ::DeleteObject(larger);

  // A font that fits stays as it is.
  LOGFONTW fits{};
  ::GetObjectW(fitted, sizeof(fits), &fits);
  HFONT kept = FitCheckBoxFont(check1, fits, visible_width, dpi);
  REQUIRE(kept != nullptr);
  EXPECT_EQ(HeightOf(kept), HeightOf(fitted));

  // When nothing fits, 6 points.
  HFONT smallest = FitCheckBoxFont(check1, large, 1, dpi);
  REQUIRE(smallest != nullptr);
  EXPECT_EQ(HeightOf(smallest), ::MulDiv(6, static_cast<int>(dpi), 72));

  EXPECT_EQ(::SendMessageW(check1, WM_GETFONT, 0, 0), font_before);
  for (HFONT font : {fitted, kept, smallest}) ::DeleteObject(font);
}

void ADpiChangeLaysTheWindowOutAgain() {
  TempFolder temp;
  OwnWindow own(temp.path(), nullptr);
  REQUIRE(own.made());
  const UINT dpi = ::GetDpiForWindow(own.handle()) * 2;
  const int height_before = std::abs(FontOf(own.Control(kCheck1Id)).lfHeight);
  RECT suggested{40, 30, 50, 40};

  ::SendMessageW(own.handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));

  RECT frame{};
  ::GetWindowRect(own.handle(), &frame);
  EXPECT_EQ(frame.left, LONG{40});
  EXPECT_EQ(frame.top, LONG{30});
  EXPECT_EQ(PlaceInParent(own.Control(kConvertId)), TwipsToPixels(layout::kConvert, dpi));
  EXPECT_EQ(PlaceInParent(own.Control(kFinalizeId)), TwipsToPixels(layout::kFinalize, dpi));
  EXPECT_EQ(PlaceInParent(own.Control(kCheck1Id)), TwipsToPixels(layout::kCheck1, dpi));
  EXPECT(std::abs(FontOf(own.Control(kCheck1Id)).lfHeight) > height_before);
}

}  // namespace
}  // namespace zezoreduz::win32::testing

int main(int argc, char** argv) {
  namespace t = zezoreduz::win32::testing;
  static constexpr t::Case kCases[] = {
      {"StartState", t::StartState},
      {"Check1IsTickedBeforeTheWindowFirstShows", t::Check1IsTickedBeforeTheWindowFirstShows},
      {"TheCheckBoxCaptionShowsWhole", t::TheCheckBoxCaptionShowsWhole},
      {"TheCheckBoxFontShrinksUntilTheCaptionFits", t::TheCheckBoxFontShrinksUntilTheCaptionFits},
      {"TheIconIsADiscInSixteenColoursAndLargerInFullColour", t::TheIconIsADiscInSixteenColoursAndLargerInFullColour},
      {"ConvertWritesTheTrackAndEndsTheProgram", t::ConvertWritesTheTrackAndEndsTheProgram},
      {"ConvertWarnsOfWhatToDoNext", t::ConvertWarnsOfWhatToDoNext},
      {"ConvertWorksInAProgramFolderOnAShare", t::ConvertWorksInAProgramFolderOnAShare},
      {"CaptionsShowDuringTheRunAndTheLastOneAlways", t::CaptionsShowDuringTheRunAndTheLastOneAlways},
      {"RefusalsKeepTheWindowOpenWithTheCount", t::RefusalsKeepTheWindowOpenWithTheCount},
      {"AFolderThatTakesNoFileSaysSo", t::AFolderThatTakesNoFileSaysSo},
      {"FinalizeFollowsTheCheckBox", t::FinalizeFollowsTheCheckBox},
      {"AfterFinalizingEitherButtonEndsTheProgram", t::AfterFinalizingEitherButtonEndsTheProgram},
      {"CaptionPainterPaintsAtOnceButAtMostOncePerInterval", t::CaptionPainterPaintsAtOnceButAtMostOncePerInterval},
      {"TheRealMessageBox", t::TheRealMessageBox},
      {"TheMessageBoxShowsTheInformationIcon", t::TheMessageBoxShowsTheInformationIcon},
      {"AnOperationIgnoresClicksAndTheCloseBox", t::AnOperationIgnoresClicksAndTheCloseBox},
      {"TheCloseBoxEndsTheProgram", t::TheCloseBoxEndsTheProgram},
      {"ADpiChangeLaysTheWindowOutAgain", t::ADpiChangeLaysTheWindowOutAgain},
  };
  return t::RunCases(kCases, argc, argv);
}
