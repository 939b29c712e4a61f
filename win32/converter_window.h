#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "convert/notices.h"
#include "services/window_services.h"
#include "win32/caption_painter.h"

namespace zezoreduz::win32 {

/// The controls' identifiers, for WM_COMMAND and GetDlgItem.
inline constexpr int kConvertId = 101;
inline constexpr int kCheck1Id = 102;
inline constexpr int kFinalizeId = 103;

/// The window's title, which also names its message boxes' owner.
inline constexpr wchar_t kWindowTitle[] = L"ZEZoreduz";

/// Shows the operations' messages. The window's own is a MessageBoxW; tests
/// give one that records.
class MessagePresenter {
 public:
  virtual ~MessagePresenter() = default;
  /// A modal message owned by `owner`, with the information icon and an OK
  /// button; returns when it is closed.
  virtual void Present(HWND owner, const std::wstring& title, const std::wstring& text) = 0;
};

/// The program's one window, native Win32: Convert, Finalize Disc and the
/// pregap check box, laid out in twips at the window's DPI, and the window
/// services for the operations behind the buttons. An operation runs on the
/// window's thread to its end; after its own message the window shows a
/// notice of its own (after Convert the track written, the room left and
/// any warning, after Finalize Disc how to burn the disc). WM_QUIT is
/// posted, with exit code 0, once an operation that asked to end the
/// program has returned and its notice is closed, or when the close box is
/// pressed between operations; clicks are ignored after that.
class ConverterWindow final : public WindowServices {
 public:
  /// `program_folder` holds the track files and the Files folder; `instance`
  /// holds the icon resource.
  ConverterWindow(std::string program_folder, HINSTANCE instance);
  /// Destroys the window.
  ~ConverterWindow() override;
  ConverterWindow(const ConverterWindow&) = delete;
  ConverterWindow& operator=(const ConverterWindow&) = delete;

  /// Makes the window, hidden, with its controls laid out for the monitor it
  /// is on. Returns false with *err set when the system refuses.
  bool Create(std::string* err);
  /// Shows the window with the focus on Convert.
  void Show();
  /// The window, or null before Create and once destroyed.
  HWND handle() const { return window_; }

  /// Replaces the MessageBoxW that shows messages (for tests).
  void SetMessagePresenter(std::unique_ptr<MessagePresenter> presenter);

  std::string GetCaption(Button button) override;
  void SetCaption(Button button, const std::string& text) override;
  int CheckBoxState() override;
  void MessageBox(const std::string& prompt, const std::string& title) override;
  void EndProgram() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w_param, LPARAM l_param);
  LRESULT HandleMessage(UINT message, WPARAM w_param, LPARAM l_param);
  bool CreateControls(std::string* err);
  // Sizes the window and places its controls for `dpi`, with the window's top
  // left corner (of its frame, not its client area) at `window_origin`.
  void LayOut(UINT dpi, POINT window_origin);
  void FitFont(UINT dpi);
  HWND ButtonWindow(Button button) const;
  void OnCommand(int id, int code);
  // Runs one operation to its end, then shows the notice it returns, if any;
  // clicks that arrive meanwhile, or after the end was asked for, are ignored.
  template <typename Operation>
  void Run(Operation operation);
  void ShowNotice(const Notice& notice);

  std::string program_folder_;
  HINSTANCE instance_;
  HWND window_ = nullptr;
  HWND convert_ = nullptr;
  HWND check1_ = nullptr;
  HWND finalize_ = nullptr;
  HFONT font_ = nullptr;
  HICON big_icon_ = nullptr;
  HICON small_icon_ = nullptr;
  HWND last_focus_ = nullptr;
  CaptionPainter captions_;
  std::unique_ptr<MessagePresenter> presenter_;
  bool running_ = false;
  bool end_requested_ = false;
};

/// Runs the message loop of a thread whose one top-level window is `window`,
/// with the keyboard navigation of a dialog (Tab, Space). Returns WM_QUIT's
/// exit code.
int RunMessageLoop(HWND window);

}  // namespace zezoreduz::win32
