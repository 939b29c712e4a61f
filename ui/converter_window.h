#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "convert/notices.h"
#include "services/window_services.h"
#include "ui/caption_painter.h"

class QCheckBox;
class QPushButton;

namespace zezoreduz {

/// Shows the operations' messages. The window's own is a QMessageBox; tests
/// give one that records.
class MessagePresenter {
 public:
  virtual ~MessagePresenter() = default;
  /// A modal message owned by `owner`, with the information icon and an OK
  /// button, and `note` (when not empty) in smaller type below `text`;
  /// returns when it is closed.
  virtual void Present(QWidget* owner, const QString& title, const QString& text, const QString& note) = 0;
};

/// The program's one window: Convert, Finalize Disc and the pregap check box,
/// laid out in twips, and the window services for the operations behind the
/// buttons. After an operation's own message it shows a notice of its own:
/// after Convert the track written, the room left and any warning, after
/// Finalize Disc how to burn the disc. An operation that asks to end the
/// program ends it once it has returned and its notice is closed:
/// endRequested is emitted then. The close box emits it between operations.
class ConverterWindow : public QWidget, public WindowServices {
  Q_OBJECT

 public:
  /// `program_folder` holds the track files and the Files folder.
  explicit ConverterWindow(std::string program_folder, QWidget* parent = nullptr);
  ~ConverterWindow() override;

  /// Replaces the QMessageBox that shows messages (for tests).
  void setMessagePresenter(std::unique_ptr<MessagePresenter> presenter);

  std::string GetCaption(Button button) override;
  void SetCaption(Button button, const std::string& text) override;
  int CheckBoxState() override;
  void MessageBox(const std::string& prompt, const std::string& title) override;
  void EndProgram() override;

 signals:
  /// The program should end with `exit_code` once control is back in the event loop.
  void endRequested(int exit_code);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void convertClicked();
  void finalizeClicked();

 private:
  QPushButton* button(Button which) const;
  // Runs one operation to its end, then shows the notice it returns, if any,
  // and ends the program if it asked; clicks that arrive meanwhile, or after
  // the end was asked for, are ignored.
  template <typename Operation>
  void run(Operation operation);
  void showNotice(const Notice& notice);

  std::string program_folder_;
  QPushButton* convert_;
  QPushButton* finalize_;
  QCheckBox* check1_;
  CaptionPainter captions_;
  std::unique_ptr<MessagePresenter> presenter_;
  bool running_ = false;
  bool ending_ = false;
};

}  // namespace zezoreduz
