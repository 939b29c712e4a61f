#include "ui/converter_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "convert/convert_track.h"
#include "finalize/finalize_disc.h"
#include "services/user_guide.h"
#include "ui/twips.h"
#include "workspace/printable.h"

namespace zezoreduz {

namespace {

constexpr char kWindowTitle[] = "ZEZoreduz";
constexpr qreal kFontStepPoints = 0.5;
constexpr qreal kSmallestFontPoints = 6;

class QMessageBoxPresenter final : public MessagePresenter {
 public:
  void Present(QWidget* owner, const QString& title, const QString& text, const QString& note) override {
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, owner);
    // A name in a message is shown as it is, never read as markup.
    box.setTextFormat(Qt::PlainText);
    if (!note.isEmpty()) {
      box.setInformativeText(note);
      if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
      }
    }
    box.exec();
  }
};

// About one screen refresh, in milliseconds.
int RefreshInterval(const QScreen* screen) {
  qreal hertz = screen != nullptr ? screen->refreshRate() : 60;
  // A missing or implausible rate counts as 60 Hz, which also keeps the division away from zero:
  // 60 Hz gives 17 ms, 144 Hz gives 7 ms.
  if (hertz < 20 || hertz > 250) hertz = 60;
  return qRound(1000 / hertz);
}

QIcon DiscIcon() {
  QIcon icon;
  icon.addFile(QStringLiteral(":/icons/disc-16.xpm"), QSize(16, 16));
  icon.addFile(QStringLiteral(":/icons/disc-32.xpm"), QSize(32, 32));
  return icon;
}

// The check box runs past the window's right edge, so its caption must fit in
// the part that shows. Steps the window's font down from the application's, in
// half points, until it does; the buttons take the same font so that the three
// controls look alike.
void FitFontToCheckBox(QWidget* window, const QCheckBox* check_box) {
  // Needs the window's size and the check box's position to be set already. At 96 dpi this is 162
  // - 16 = 146 pixels.
  const int visible_width = window->width() - check_box->x();
  QFont font = QApplication::font();
  // A font sized in pixels reports no point size, so it is converted first: 16 pixels at 96 dpi
  // are 12 points.
  if (font.pointSizeF() <= 0) font.setPointSizeF(font.pixelSize() * 72.0 / window->logicalDpiY());
  window->setFont(font);
  // The size hint is read again after each step, because setting the window's font changes the
  // check box's too. A step from 6.5 to 6 points is still taken, one from 6 to 5.5 is not, so the
  // caption may stay too wide at the limit.
  while (check_box->sizeHint().width() > visible_width &&
         font.pointSizeF() - kFontStepPoints >= kSmallestFontPoints) {
    font.setPointSizeF(font.pointSizeF() - kFontStepPoints);
    window->setFont(font);
  }
}

}  // namespace

ConverterWindow::ConverterWindow(std::string program_folder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      program_folder_(std::move(program_folder)),
      convert_(new QPushButton(QString::fromUtf8(kConvertCaption), this)),
      finalize_(new QPushButton(QString::fromUtf8(kFinalizeCaption), this)),
      check1_(new QCheckBox(QString::fromUtf8(kPregapCaption), this)),
      captions_(RefreshInterval(screen())),
      presenter_(std::make_unique<QMessageBoxPresenter>()) {
  setObjectName(QStringLiteral("ConverterWindow"));
  convert_->setObjectName(QStringLiteral("Convert"));
  finalize_->setObjectName(QStringLiteral("Finalize"));
  check1_->setObjectName(QStringLiteral("Check1"));
  setWindowTitle(QString::fromUtf8(kWindowTitle));
  setWindowIcon(DiscIcon());

  // Twips follow the screen's logical resolution, so the layout keeps its
  // size and its proportion to the text on a high-DPI screen.
  const qreal dpi = screen()->logicalDotsPerInch();
  QRect client = PixelRect(layout::kClientArea, dpi);
  setGeometry(client.translated(screen()->geometry().topLeft()));
  setFixedSize(client.size());
  convert_->setGeometry(PixelRect(layout::kConvert, dpi));
  finalize_->setGeometry(PixelRect(layout::kFinalize, dpi));
  check1_->setGeometry(PixelRect(layout::kCheck1, dpi));
  FitFontToCheckBox(this, check1_);

  check1_->setChecked(true);
  setTabOrder(convert_, check1_);
  setTabOrder(check1_, finalize_);
  convert_->setFocus();

  connect(convert_, &QPushButton::clicked, this, &ConverterWindow::convertClicked);
  connect(finalize_, &QPushButton::clicked, this, &ConverterWindow::finalizeClicked);
}

ConverterWindow::~ConverterWindow() = default;

void ConverterWindow::setMessagePresenter(std::unique_ptr<MessagePresenter> presenter) {
  presenter_ = std::move(presenter);
}

QPushButton* ConverterWindow::button(Button which) const {
  return which == Button::kConvert ? convert_ : finalize_;
}

// Gives the text last set, even if it has not been painted yet.
std::string ConverterWindow::GetCaption(Button which) { return button(which)->text().toStdString(); }

void ConverterWindow::SetCaption(Button which, const std::string& text) {
  captions_.Set(button(which), QString::fromStdString(text));
}

int ConverterWindow::CheckBoxState() { return check1_->isChecked() ? 1 : 0; }

void ConverterWindow::MessageBox(const std::string& prompt, const std::string& title) {
  captions_.Flush();
  // The design's message as it stands, and beside it where the guide it
  // sends the user to is.
  const QString note = SendsToUserGuide(prompt) ? QString::fromStdString(UserGuideNote(ZEZOREDUZ_GUIDE_PATH)) : QString();
  presenter_->Present(this, QString::fromStdString(PrintableText(title)),
                      QString::fromStdString(PrintableText(prompt)), note);
}

void ConverterWindow::EndProgram() {
  ending_ = true;
  // Inside an operation, only once it has returned and its notice is
  // closed: the end would close that notice's box at once.
  if (!running_) emit endRequested(0);
}

void ConverterWindow::showNotice(const Notice& notice) {
  QString text;
  for (const std::string& paragraph : notice.paragraphs) {
    if (!text.isEmpty()) text += QStringLiteral("\n\n");
    text += QString::fromStdString(PrintableText(paragraph));
  }
  presenter_->Present(this, QString::fromStdString(PrintableText(notice.title)), text, QString());
}

void ConverterWindow::closeEvent(QCloseEvent* event) {
  // A close can arrive in the middle of an operation, because a message box runs its own event
  // loop.
  if (running_) {
    event->ignore();
    return;
  }
  EndProgram();
  event->accept();
}

template <typename Operation>
void ConverterWindow::run(Operation operation) {
  if (running_ || ending_) return;
  running_ = true;
  const std::optional<Notice> notice = operation(*this, program_folder_);
  captions_.Flush();
  if (notice) showNotice(*notice);
  running_ = false;
  if (ending_) emit endRequested(0);
}

void ConverterWindow::convertClicked() {
  run([](WindowServices& window, const std::string& folder) -> std::optional<Notice> {
    ConvertReport report;
    if (ConvertTrack(window, folder, &report) != Outcome::kCompleted) return std::nullopt;
    return ConvertNotice(folder, report);
  });
}

void ConverterWindow::finalizeClicked() {
  run([](WindowServices& window, const std::string& folder) -> std::optional<Notice> {
    if (FinalizeDisc(window, folder) != Outcome::kCompleted) return std::nullopt;
    return FinalizeNotice(folder);
  });
}

}  // namespace zezoreduz
