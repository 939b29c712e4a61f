#include "win32/converter_window.h"

#include <commctrl.h>

#include "convert/convert_track.h"
#include "convert/notices.h"
#include "finalize/finalize_disc.h"
#include "services/user_guide.h"
#include "services/window_layout.h"
#include "system/utf16.h"
#include "system/windows_error.h"
#include "win32/check_box_font.h"
#include "win32/resource.h"
#include "workspace/printable.h"

namespace zezoreduz::win32 {

namespace {

constexpr wchar_t kClassName[] = L"ZEZoreduzWindow";
// A fixed border, a title and a close box: no sizing frame, no minimize or
// maximize box.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = 0;
constexpr DWORD kControlStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
constexpr int kBigIconSize = 32;
constexpr int kSmallIconSize = 16;
// Where the user guide is: the zip brings it beside the programs.
constexpr char kGuideWhere[] = "GUIDE.html, in the folder that ZEZoreduz's zip unpacked to";

class MessageBoxPresenter final : public MessagePresenter {
 public:
  void Present(HWND owner, const std::wstring& title, const std::wstring& text) override {
    ::MessageBoxW(owner, text.c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION | MB_APPLMODAL);
  }
};

// `what` failed, and the system's reason: "cannot make the window: ...".
std::string LastErrorText(const char* what) {
  return std::string(what) + ": " + WindowsErrorText(::GetLastError());
}

bool RegisterWindowClass(HINSTANCE instance, WNDPROC procedure, std::string* err) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  // A class brush may be a system colour's number plus one, which keeps 0 free to mean no brush.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kClassName;
  // A class registered earlier in the process serves as well, so a second ConverterWindow can be
  // made.
  if (::RegisterClassExW(&window_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    *err = LastErrorText("cannot register the window class");
    return false;
  }
  return true;
}

// The window's frame around a client area of the layout's place and size at `dpi`.
RECT Frame(UINT dpi) {
  const Box client = TwipsToPixels(layout::kClientArea, dpi);
  // A client area at 110,102 of 162 x 110 gives the edges 110, 102, 272 and 212. The adjustment
  // then moves them outwards for the border and title, so left and top end up outside the client
  // area.
  RECT frame{client.x, client.y, client.x + client.width, client.y + client.height};
  ::AdjustWindowRectExForDpi(&frame, kStyle, FALSE, kExStyle, dpi);
  return frame;
}

SIZE FrameSize(UINT dpi) {
  const RECT frame = Frame(dpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

void MoveControl(HWND control, const Box& twips, UINT dpi) {
  const Box box = TwipsToPixels(twips, dpi);
  ::MoveWindow(control, box.x, box.y, box.width, box.height, TRUE);
}

// Loaded without LR_SHARED, so the caller owns the icon and must destroy it; null when loading
// fails.
HICON LoadDiscIcon(HINSTANCE instance, int size) {
  return static_cast<HICON>(
      ::LoadImageW(instance, MAKEINTRESOURCEW(ZEZOREDUZ_ICON), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

}  // namespace

ConverterWindow::ConverterWindow(std::string program_folder, HINSTANCE instance)
    : program_folder_(std::move(program_folder)),
      instance_(instance),
      captions_(RefreshInterval()),
      presenter_(std::make_unique<MessageBoxPresenter>()) {}

ConverterWindow::~ConverterWindow() {
  // The window goes first, because it and its controls still use the font and icons. Destroying it
  // sends WM_NCDESTROY to this object, which must still be whole; if the window is already gone,
  // window_ is null.
  if (window_ != nullptr) ::DestroyWindow(window_);
  if (font_ != nullptr) ::DeleteObject(font_);
  if (big_icon_ != nullptr) ::DestroyIcon(big_icon_);
  if (small_icon_ != nullptr) ::DestroyIcon(small_icon_);
}

bool ConverterWindow::Create(std::string* err) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  if (!RegisterWindowClass(instance_, WindowProc, err)) return false;

  // Made at the system's DPI first: only a window knows the DPI of the
  // monitor it is on, and then it is laid out again for that.
  const RECT frame = Frame(::GetDpiForSystem());
  // `this` travels with WM_NCCREATE to WindowProc, which sets window_ before this call returns.
  // CreateControls relies on that.
  HWND window = ::CreateWindowExW(kExStyle, kClassName, kWindowTitle, kStyle, frame.left, frame.top,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance_,
                                  this);
  if (window == nullptr) {
    *err = LastErrorText("cannot make the window");
    return false;
  }
  // After a failure here the window still exists, and the destructor removes it.
  if (!CreateControls(err)) return false;

  big_icon_ = LoadDiscIcon(instance_, kBigIconSize);
  small_icon_ = LoadDiscIcon(instance_, kSmallIconSize);
  ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon_));
  ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_));

  const UINT dpi = ::GetDpiForWindow(window_);
  // Worked out again because the place and the frame's thickness both depend on the DPI.
  const RECT placed = Frame(dpi);
  LayOut(dpi, {placed.left, placed.top});
  ::SendMessageW(check1_, BM_SETCHECK, BST_CHECKED, 0);
  // Gives the first activation a control to put the focus on.
  last_focus_ = convert_;
  return true;
}

bool ConverterWindow::CreateControls(std::string* err) {
  // Made in tab order: Convert, Check1, Finalize.
  struct Control {
    // The address of the member that receives the control's handle.
    HWND* handle;
    const char* caption;
    DWORD style;
    int id;
  };
  const Control controls[] = {
      {&convert_, kConvertCaption, BS_PUSHBUTTON, kConvertId},
      {&check1_, kPregapCaption, BS_AUTOCHECKBOX, kCheck1Id},
      {&finalize_, kFinalizeCaption, BS_PUSHBUTTON, kFinalizeId},
  };
  for (const Control& control : controls) {
    *control.handle = ::CreateWindowExW(0, WC_BUTTONW, Utf16(control.caption).c_str(), kControlStyle | control.style,
                                        0, 0, 0, 0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)),
                                        instance_, nullptr);
    if (*control.handle == nullptr) {
      *err = LastErrorText("cannot make the window's controls");
      return false;
    }
  }
  return true;
}

void ConverterWindow::Show() {
  ::ShowWindow(window_, SW_SHOWNORMAL);
  ::SetFocus(convert_);
  ::UpdateWindow(window_);
}

// The presenter must not be null, as MessageBox calls it without a check.
void ConverterWindow::SetMessagePresenter(std::unique_ptr<MessagePresenter> presenter) {
  presenter_ = std::move(presenter);
}

void ConverterWindow::LayOut(UINT dpi, POINT window_origin) {
  const SIZE size = FrameSize(dpi);
  ::SetWindowPos(window_, nullptr, window_origin.x, window_origin.y, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  MoveControl(convert_, layout::kConvert, dpi);
  MoveControl(check1_, layout::kCheck1, dpi);
  MoveControl(finalize_, layout::kFinalize, dpi);
  FitFont(dpi);
}

// The check box runs past the window's right edge, so its caption must fit in
// the part that shows; the buttons take the same font so that the three
// controls look alike.
void ConverterWindow::FitFont(UINT dpi) {
  // Each search starts from the full message font, not the present one, so a move to a higher DPI
  // can make the font larger again.
  HFONT font = FitCheckBoxFont(check1_, MessageFont(dpi), layout::VisibleCheck1Width(dpi), dpi);
  if (font == nullptr) return;  // the controls keep the font they have
  for (HWND control : {convert_, check1_, finalize_}) {
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  // Controls use the font handle they are given without copying the font, so the old one is
  // deleted only when all three have the new one.
  if (font_ != nullptr) ::DeleteObject(font_);
  font_ = font;
}

HWND ConverterWindow::ButtonWindow(Button button) const {
  return button == Button::kConvert ? convert_ : finalize_;
}

// Asks the painter, not the control, because the latest caption may still be waiting to be set.
std::string ConverterWindow::GetCaption(Button button) { return Utf8(captions_.Get(ButtonWindow(button))); }

void ConverterWindow::SetCaption(Button button, const std::string& text) {
  captions_.Set(ButtonWindow(button), Utf16(text));
}

int ConverterWindow::CheckBoxState() {
  return ::SendMessageW(check1_, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

void ConverterWindow::MessageBox(const std::string& prompt, const std::string& title) {
  captions_.Flush();
  // The design's message as it stands, and after it where the guide it sends
  // the user to is: a box of MessageBoxW has the one text.
  std::wstring text = Utf16(PrintableText(prompt));
  if (SendsToUserGuide(prompt)) text += L"\n\n" + Utf16(UserGuideNote(kGuideWhere));
  presenter_->Present(window_, Utf16(PrintableText(title)), text);
}

// Only notes the wish: the operation goes on until it returns, and Run then posts WM_QUIT.
void ConverterWindow::EndProgram() { end_requested_ = true; }

void ConverterWindow::ShowNotice(const Notice& notice) {
  std::wstring text;
  for (const std::string& paragraph : notice.paragraphs) {
    if (!text.empty()) text += L"\n\n";
    text += Utf16(PrintableText(paragraph));
  }
  presenter_->Present(window_, Utf16(PrintableText(notice.title)), text);
}

template <typename Operation>
void ConverterWindow::Run(Operation operation) {
  if (running_ || end_requested_) return;
  running_ = true;
  const std::optional<Notice> notice = operation(*this, program_folder_);
  captions_.Flush();
  if (notice) ShowNotice(*notice);
  running_ = false;
  // Only now: a WM_QUIT posted inside the operation would also end the
  // message box loop of any message shown after, the notice's among them.
  if (end_requested_) ::PostQuitMessage(0);
}

void ConverterWindow::OnCommand(int id, int code) {
  if (code != BN_CLICKED) return;
  if (id == kConvertId) {
    Run([](WindowServices& window, const std::string& folder) -> std::optional<Notice> {
      ConvertReport report;
      if (ConvertTrack(window, folder, &report) != Outcome::kCompleted) return std::nullopt;
      return ConvertNotice(folder, report);
    });
  } else if (id == kFinalizeId) {
    Run([](WindowServices& window, const std::string& folder) -> std::optional<Notice> {
      if (FinalizeDisc(window, folder) != Outcome::kCompleted) return std::nullopt;
      return FinalizeNotice(folder);
    });
  }
}

LRESULT CALLBACK ConverterWindow::WindowProc(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  // The first message that carries the object. It goes on to HandleMessage like others, since
  // DefWindowProcW must answer it for creation to continue.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<ConverterWindow*>(reinterpret_cast<CREATESTRUCTW*>(l_param)->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<ConverterWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages such as WM_GETMINMAXINFO can arrive before WM_NCCREATE, when no object is stored yet.
  if (self == nullptr) return ::DefWindowProcW(window, message, w_param, l_param);
  return self->HandleMessage(message, w_param, l_param);
}

LRESULT ConverterWindow::HandleMessage(UINT message, WPARAM w_param, LPARAM l_param) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(w_param), HIWORD(w_param));
      return 0;
    case WM_ACTIVATE:
      // The focus leaves with the window and comes back to the same control.
      if (LOWORD(w_param) == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        // The focus is remembered only if one of this window's controls has it; otherwise the
        // earlier choice stands.
        if (focus != nullptr && ::IsChild(window_, focus)) last_focus_ = focus;
      } else if (last_focus_ != nullptr) {
        ::SetFocus(last_focus_);
      }
      return 0;
    // Windows asks for this size before WM_DPICHANGED. Returning TRUE makes it use the answer
    // instead of scaling the old size in proportion, which would not match the layout's frame.
    case WM_GETDPISCALEDSIZE: {
      *reinterpret_cast<SIZE*>(l_param) = FrameSize(LOWORD(w_param));
      return TRUE;
    }
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(l_param);
      // Only the suggested corner is used; the size comes from FrameSize, as in the answer to
      // WM_GETDPISCALEDSIZE.
      LayOut(LOWORD(w_param), {suggested->left, suggested->top});
      return 0;
    }
    case WM_CLOSE:
      // During an operation the close is dropped, not kept for later. Between operations the
      // window stays until the destructor, since DefWindowProcW, which would destroy it, is not
      // called.
      if (!running_) {
        end_requested_ = true;
        ::PostQuitMessage(0);
      }
      return 0;
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      // The controls are destroyed with their parent, so their handles end here too. A null
      // window_ keeps the destructor from destroying the window twice.
      window_ = convert_ = check1_ = finalize_ = last_focus_ = nullptr;
      return 0;
    default:
      return ::DefWindowProcW(window_, message, w_param, l_param);
  }
}

int RunMessageLoop(HWND window) {
  MSG message{};
  for (;;) {
    // GetMessageW has three outcomes: 0 for WM_QUIT, -1 for an error, and anything else for a
    // message. Testing it as a plain truth value would take the error for a message.
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got == -1) return 1;
    // IsDialogMessageW dispatches what it handles, so such a message must not be dispatched again.
    if (::IsWindow(window) && ::IsDialogMessageW(window, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

}  // namespace zezoreduz::win32
