// The real window, driven headless with Qt Test.

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <set>

#include "samples/sample.h"
#include "ui/caption_painter.h"
#include "ui/converter_window.h"
#include "ui/twips.h"

namespace zezoreduz {
namespace {

namespace fs = std::filesystem;

// What the window says beside a message that sends the user to the user guide.
const QString kGuideNote = QStringLiteral("The user guide is " ZEZOREDUZ_GUIDE_PATH
                                          ". Its part \"When a message stops you\" says what this "
                                          "message means and what to do.");

struct Shown {
  QString title;
  QString text;
  QString note;  // where the user guide is, beside a message that sends the user to it
  QWidget* owner;
  int ends_before;  // how often the window had asked to end the program by then
};

class RecordingPresenter final : public MessagePresenter {
 public:
  RecordingPresenter(std::vector<Shown>* shown, const int* ends) : shown_(shown), ends_(ends) {}
  void Present(QWidget* owner, const QString& title, const QString& text, const QString& note) override {
    shown_->push_back({title, text, note, owner, *ends_});
  }

 private:
  std::vector<Shown>* shown_;
  const int* ends_;
};

// Records the text a button shows each time it is painted.
class PaintRecorder final : public QObject {
 public:
  // An event filter sees the paint event before the button does, so the text read there is the
  // text about to be drawn.
  explicit PaintRecorder(QAbstractButton* button) : button_(button) { button->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == button_ && event->type() == QEvent::Paint) painted.push_back(button_->text());
    // False passes the event on; true would keep the button from being painted at all.
    return false;
  }
  std::vector<QString> painted;

 private:
  QAbstractButton* button_;
};

// Names of the files and folders below the folder, relative to it. They are sorted because the
// iteration order is unspecified, so two listings can be compared directly. Only names are
// compared: a file rewritten in place would not show.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Read in binary mode, so that the CR LF line ends the tests look for survive on every platform. A
// file that cannot be opened gives an empty string, and a search in it then fails.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A track of one frame, 93,380 bytes: its markers in place, all else zero.
void WriteOneFrameTrack(const std::string& path) {
  const std::vector<std::uint8_t> track = BlankTrack(1);
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // when the function returns.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(track.data()), static_cast<std::streamsize>(track.size()));
}

}  // namespace

class ConverterWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void startState();
  void theCheckBoxCaptionShowsWhole();
  void theIconIsADiscInSixteenColours();
  void convertWritesTheTrackAndEndsTheProgram();
  void convertWarnsOfWhatToDoNext_data();
  void convertWarnsOfWhatToDoNext();
  void captionsShowDuringTheRunAndTheLastOneAlways();
  void refusalsKeepTheWindowOpenWithTheCount_data();
  void refusalsKeepTheWindowOpenWithTheCount();
  void finalizeFollowsTheCheckBox_data();
  void finalizeFollowsTheCheckBox();
  void afterFinalizingEitherButtonEndsTheProgram_data();
  void afterFinalizingEitherButtonEndsTheProgram();
  void finalizeSaysHowToBurn();
  void finalizeWithoutTracksSaysWhereTheGuideIs();
  void captionPainterPaintsAtOnceButAtMostOncePerInterval();
  void theRealMessageBox();
  void theNoticeComesBetweenTheMessageAndTheEnd();
  void theCloseBoxEndsTheProgram();

 private:
  // A window on the test's folder whose messages are recorded.
  std::unique_ptr<ConverterWindow> makeWindow();
  QPushButton* convert() { return window_->findChild<QPushButton*>("Convert"); }
  QPushButton* finalize() { return window_->findChild<QPushButton*>("Finalize"); }
  QCheckBox* check1() { return window_->findChild<QCheckBox*>("Check1"); }

  std::unique_ptr<QTemporaryDir> dir_;
  std::string folder_;
  std::vector<Shown> shown_;
  int ends_ = 0;
  std::unique_ptr<ConverterWindow> window_;
};

// CTest runs these tests at several screen resolutions and names the one it
// set up, so that a setting Qt ignores cannot quietly test 96 dpi twice.
void ConverterWindowTest::initTestCase() {
  const QByteArray expected = qgetenv("ZEZOREDUZ_TEST_LOGICAL_DPI");
  // Without the variable, as in a run by hand, any resolution is accepted.
  if (!expected.isEmpty()) {
    QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInch(), expected.toDouble());
  }
}

void ConverterWindowTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  folder_ = dir_->path().toStdString();
  shown_.clear();
  ends_ = 0;
  window_ = makeWindow();
}

void ConverterWindowTest::cleanup() {
  // The window goes first, while its folder still exists.
  window_.reset();
  dir_.reset();
}

std::unique_ptr<ConverterWindow> ConverterWindowTest::makeWindow() {
  auto window = std::make_unique<ConverterWindow>(folder_);
  window->setMessagePresenter(std::make_unique<RecordingPresenter>(&shown_, &ends_));
  connect(window.get(), &ConverterWindow::endRequested, this, [this] { ++ends_; });
  return window;
}

void ConverterWindowTest::startState() {
  QCOMPARE(window_->windowTitle(), QString("ZEZoreduz"));
  QCOMPARE(convert()->text(), QString("Convert"));
  QCOMPARE(finalize()->text(), QString("Finalize Disc"));
  QCOMPARE(check1()->text(), QString("Include 2 second pregap?"));
  QVERIFY2(check1()->isChecked(), "ticked while loading, before it is first shown");
  QCOMPARE(window_->CheckBoxState(), 1);

  // The layout comes from the twips table at the screen's logical resolution.
  const qreal dpi = window_->screen()->logicalDotsPerInch();
  QCOMPARE(window_->size(), PixelRect(layout::kClientArea, dpi).size());
  QCOMPARE(convert()->geometry(), PixelRect(layout::kConvert, dpi));
  QCOMPARE(finalize()->geometry(), PixelRect(layout::kFinalize, dpi));
  QCOMPARE(check1()->geometry(), PixelRect(layout::kCheck1, dpi));
  if (dpi == 96) {
    QCOMPARE(window_->size(), QSize(162, 110));
    QCOMPARE(convert()->geometry(), QRect(32, 8, 97, 28));
    QCOMPARE(finalize()->geometry(), QRect(32, 48, 97, 28));
    QCOMPARE(check1()->geometry(), QRect(16, 80, 161, 25));
  }
  QVERIFY2(check1()->geometry().right() >= window_->width(), "the check box is clipped at the edge");

  // Fixed size, a close box and no minimize or maximize box.
  QCOMPARE(window_->minimumSize(), window_->size());
  QCOMPARE(window_->maximumSize(), window_->size());
  const Qt::WindowFlags flags = window_->windowFlags();
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
  QCOMPARE(window_->windowType(), Qt::Window);

  // Tab order Convert, Check1, Finalize; the focus starts on Convert.
  window_->show();
  window_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  QCOMPARE(window_->windowHandle()->title(), QString("ZEZoreduz"));
  QCOMPARE(QApplication::focusWidget(), convert());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), check1());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), finalize());

  // What a screen reader reads.
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(convert());
  QVERIFY(button != nullptr);
  QCOMPARE(button->text(QAccessible::Name), QString("Convert"));
  QCOMPARE(button->role(), QAccessible::Button);
}

void ConverterWindowTest::theCheckBoxCaptionShowsWhole() {
  // What shows of the check box: from its left edge to the window's right edge.
  const qreal dpi = window_->screen()->logicalDotsPerInch();
  const int visible_width =
      PixelRect(layout::kClientArea, dpi).width() - PixelRect(layout::kCheck1, dpi).x();
  if (dpi == 96) QCOMPARE(visible_width, 146);
  if (dpi == 192) QCOMPARE(visible_width, 292);

  // The caption starts after the indicator and its spacing, where the style puts it.
  QCheckBox* box = check1();
  QStyleOptionButton option;
  option.initFrom(box);
  option.text = box->text();
  const int text_left = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).left();
  QVERIFY(text_left > 0);
  auto needed_width = [&](const QFont& font) {
    return text_left + QFontMetrics(font, box).horizontalAdvance(box->text());
  };
  const QFont font = box->font();
  QVERIFY2(needed_width(font) <= visible_width,
           qPrintable(QString("%1 needs %2 of %3 pixels at %4 pt, %5 dpi")
                          .arg(box->text())
                          .arg(needed_width(font))
                          .arg(visible_width)
                          .arg(font.pointSizeF())
                          .arg(dpi)));

  // No smaller than it has to be: the application's font, or one a point
  // larger would not fit.
  const QFont application_font = QApplication::font();
  QVERIFY(font.pointSizeF() <= application_font.pointSizeF());
  if (font.pointSizeF() < application_font.pointSizeF()) {
    QFont larger = font;
    larger.setPointSizeF(font.pointSizeF() + 1);
    QVERIFY2(needed_width(larger) > visible_width, qPrintable(QString::number(font.pointSizeF())));
  }
  QCOMPARE(font.family(), application_font.family());

  // The three controls look alike.
  QCOMPARE(convert()->font(), font);
  QCOMPARE(finalize()->font(), font);
}

void ConverterWindowTest::theIconIsADiscInSixteenColours() {
  const QIcon icon = window_->windowIcon();
  const QList<QSize> sizes = icon.availableSizes();
  QVERIFY(sizes.contains(QSize(16, 16)));
  QVERIFY(sizes.contains(QSize(32, 32)));
  for (int size : {16, 32}) {
    // The ratio of 1.0 asks for an image in real pixels, so that its size is 16 or 32 on a
    // high-DPI screen too.
    QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
    QCOMPARE(image.size(), QSize(size, size));
    std::set<QRgb> colours;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        // Transparent pixels are left out, as they are not one of the sixteen colours.
        if (qAlpha(image.pixel(x, y)) == 255) colours.insert(image.pixel(x, y));
      }
    }
    QVERIFY(colours.size() <= 16);
    QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 0);  // the centre hole
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
  }
}

void ConverterWindowTest::convertWritesTheTrackAndEndsTheProgram() {
  std::string err;
  QVERIFY(WriteSample(folder_, 3, &err));
  QSignalSpy ended(window_.get(), &ConverterWindow::endRequested);
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));

  QTest::mouseClick(convert(), Qt::LeftButton);

  QCOMPARE(shown_.size(), std::size_t{2});
  QCOMPARE(shown_[0].title, QString("RAZI track complete!"));
  // 11,760 x 3 + 81,620 bytes are 114 KB.
  QCOMPARE(shown_[0].text, QString("Total file size of all tracks created so far is: 114KB"));
  QCOMPARE(shown_[0].note, QString());
  QCOMPARE(shown_[0].owner, window_.get());
  // Then a notice of the window's own, before the program ends: here that a
  // burner takes no track this short, then the track and the room left.
  QCOMPARE(shown_[1].title, QString("Track too short to burn!"));
  QCOMPARE(shown_[1].text,
           QString::fromStdString(
               "0.BIN: its 3 frames last 0.67 seconds with the closing run, and a track on a CD must last at "
               "least 4 seconds, 53 frames: a burner refuses a shorter one\n\nTrack written: " +
               folder_ + "/0.BIN (3 frames, 0:00.20 at 15 frames a second).\n\nRoom left on the disc: 314182 KB, "
               "a track of 27350 frames (30:23.33)."));
  QCOMPARE(shown_[1].owner, window_.get());
  for (const Shown& shown : shown_) QCOMPARE(shown.ends_before, 0);
  QCOMPARE(convert()->text(), QString("Done!"));
  QCOMPARE(ended.count(), 1);
  QCOMPARE(ended.at(0).at(0).toInt(), 0);
  QCOMPARE(fs::file_size(folder_ + "/0.BIN"), std::uintmax_t{11760 * 3 + 81620});
}

void ConverterWindowTest::convertWarnsOfWhatToDoNext_data() {
  QTest::addColumn<QStringList>("before");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("first");
  QTest::newRow("a first track") << QStringList{} << "Track written"
                                 << "Track written: FOLDER/0.BIN (60 frames, 0:04.00 at 15 frames a second).";
  QTest::newRow("Files not refilled")
      << QStringList{"convert"} << "Same track as before!"
      << "1.BIN holds the same frames and sound as 0.BIN, the track before it: was Files refilled? If it was "
         "not, delete 1.BIN, put the next track's frame images and audio.wav into Files, and convert again.";
  QTest::newRow("after finalizing")
      << QStringList{"convert", "finalize", "refill"} << "Finalize the disc again!"
      << "The new track took the filler's place: FOLDER/1.BIN and FOLDER/RAZI.cue, left by the last "
         "finalization, were removed. Finalize the disc again once all its tracks are made.";
  // Both at once: the repeat comes first.
  QTest::newRow("after finalizing, Files not refilled")
      << QStringList{"convert", "finalize"} << "Same track as before!"
      << "1.BIN holds the same frames and sound as 0.BIN, the track before it: was Files refilled? If it was "
         "not, delete 1.BIN, put the next track's frame images and audio.wav into Files, and convert again.";
}

// Each a window of its own, as a user starts the program for each step.
void ConverterWindowTest::convertWarnsOfWhatToDoNext() {
  QFETCH(QStringList, before);
  QFETCH(QString, title);
  QFETCH(QString, first);
  first.replace("FOLDER", QString::fromStdString(folder_));
  std::string err;
  QVERIFY(WriteSample(folder_, 60, &err));
  for (const QString& step : before) {
    if (step == "refill") {
      fs::remove_all(folder_ + "/Files");
      QVERIFY(WriteSample(folder_, 61, &err));
      continue;
    }
    window_ = makeWindow();
    QTest::mouseClick(window_->findChild<QPushButton*>(step == "convert" ? "Convert" : "Finalize"),
                      Qt::LeftButton);
  }
  window_ = makeWindow();
  shown_.clear();
  ends_ = 0;

  QTest::mouseClick(convert(), Qt::LeftButton);

  QCOMPARE(shown_.size(), std::size_t{2});
  QCOMPARE(shown_[0].title, QString("RAZI track complete!"));
  QVERIFY(shown_[0].text.startsWith("Total file size of all tracks created so far is: "));
  QCOMPARE(shown_[1].title, title);
  const QStringList paragraphs = shown_[1].text.split("\n\n");
  QCOMPARE(paragraphs.front(), first);
  QVERIFY2(paragraphs.back().startsWith("Room left on the disc: "), qPrintable(shown_[1].text));
  QCOMPARE(shown_[1].ends_before, 0);
  QCOMPARE(ends_, 1);
}

void ConverterWindowTest::captionsShowDuringTheRunAndTheLastOneAlways() {
  std::string err;
  // Enough data for many caption changes, so that throttling makes a visible difference to the
  // number of paints.
  QVERIFY(WriteSample(folder_, 400, &err));
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  // Attached once the window is exposed, so the paints of its first appearance are mostly over.
  PaintRecorder recorder(convert());
  QSignalSpy ended(window_.get(), &ConverterWindow::endRequested);

  QTest::mouseClick(convert(), Qt::LeftButton);

  // The first count was painted during the run, without the event loop, and
  // the last caption was painted before the operation returned. (Paints of
  // "Convert" come from the button being pressed.)
  auto first_count = std::find_if(recorder.painted.begin(), recorder.painted.end(),
                                  [](const QString& text) { return text != "Convert"; });
  // Must hold before the iterator is read on the next line.
  QVERIFY(first_count != recorder.painted.end());
  QCOMPARE(*first_count, QString(" 0"));
  QCOMPARE(recorder.painted.back(), QString("Done!"));
  // A paint for each of 400 counts would go far beyond this limit.
  QVERIFY2(recorder.painted.size() < 100, "painting is throttled");
  QCOMPARE(ended.count(), 1);
}

// The captions start with a space, as the running count does. The second row has images but no
// audio, so its count has reached 12 when the operation refuses.
void ConverterWindowTest::refusalsKeepTheWindowOpenWithTheCount_data() {
  QTest::addColumn<int>("images");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("caption");
  QTest::newRow("no images") << 0 << "BMP files not found!" << " 0";
  QTest::newRow("no audio") << 12 << "BIN file not found!" << " 12";
}

void ConverterWindowTest::refusalsKeepTheWindowOpenWithTheCount() {
  QFETCH(int, images);
  QFETCH(QString, title);
  QFETCH(QString, caption);
  fs::create_directory(folder_ + "/Files");
  for (int k = 0; k < images; ++k) {
    std::ofstream(folder_ + "/Files/" + std::to_string(k) + ".bmp") << std::string(19254, 'x');
  }
  QSignalSpy ended(window_.get(), &ConverterWindow::endRequested);
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  std::vector<std::string> before = Listing(folder_);

  QTest::mouseClick(convert(), Qt::LeftButton);

  QCOMPARE(shown_.size(), std::size_t{1});
  QCOMPARE(shown_[0].title, title);
  QVERIFY(shown_[0].text.endsWith(" please read user guide and try again."));
  QCOMPARE(shown_[0].note, kGuideNote);
  QCOMPARE(convert()->text(), caption);
  QCOMPARE(ended.count(), 0);
  QVERIFY(window_->isVisible());
  QVERIFY(Listing(folder_) == before);

  QTest::mouseClick(convert(), Qt::LeftButton);  // and Convert can be clicked again
  QCOMPARE(shown_.size(), std::size_t{2});
}

void ConverterWindowTest::finalizeFollowsTheCheckBox_data() {
  QTest::addColumn<bool>("ticked");
  QTest::newRow("ticked") << true;
  QTest::newRow("cleared") << false;
}

void ConverterWindowTest::finalizeFollowsTheCheckBox() {
  QFETCH(bool, ticked);
  WriteOneFrameTrack(folder_ + "/0.BIN");
  QSignalSpy ended(window_.get(), &ConverterWindow::endRequested);
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  if (!ticked) QTest::mouseClick(check1(), Qt::LeftButton);
  QCOMPARE(check1()->isChecked(), ticked);

  QTest::mouseClick(finalize(), Qt::LeftButton);

  std::string sheet = ReadText(folder_ + "/RAZI.cue");
  QCOMPARE(sheet.find("PREGAP 00:02:00\r\n") != std::string::npos, ticked);
  QVERIFY(sheet.find("FILE 1.BIN BINARY\r\n") != std::string::npos);
  QCOMPARE(fs::file_size(folder_ + "/1.BIN"), std::uintmax_t{315000000 - 91000});
  QCOMPARE(shown_.size(), std::size_t{2});
  QCOMPARE(shown_[0].title, QString("RAZI ready to be written by CDRWIN!"));
  QCOMPARE(shown_[0].text, QString("Exit this program and use CDRWIN to burn."));
  // A track of one frame: instead of how to burn, the notice says that a
  // burner would refuse it.
  QCOMPARE(shown_[1].title, QString("Too short to burn!"));
  QCOMPARE(shown_[1].text, QString("0.BIN: its 1 frame lasts 0.53 seconds with the closing run, and a track on a "
                                   "CD must last at least 4 seconds, 53 frames: a burner refuses a shorter one"));
  QCOMPARE(convert()->text(), QString("Done!"));
  QCOMPARE(finalize()->text(), QString("Finished!"));
  QCOMPARE(ended.count(), 0);
}

void ConverterWindowTest::afterFinalizingEitherButtonEndsTheProgram_data() {
  QTest::addColumn<QString>("button");
  QTest::newRow("Convert") << "Convert";
  QTest::newRow("Finalize") << "Finalize";
}

void ConverterWindowTest::afterFinalizingEitherButtonEndsTheProgram() {
  QFETCH(QString, button);
  WriteOneFrameTrack(folder_ + "/0.BIN");
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  QTest::mouseClick(finalize(), Qt::LeftButton);
  // Files that a further run would look at: it must not.
  std::error_code ignored;
  fs::remove(folder_ + "/1.BIN", ignored);
  fs::remove(folder_ + "/RAZI.cue", ignored);
  std::vector<std::string> before = Listing(folder_);
  QSignalSpy ended(window_.get(), &ConverterWindow::endRequested);

  QTest::mouseClick(window_->findChild<QPushButton*>(button), Qt::LeftButton);

  QCOMPARE(ended.count(), 1);
  QCOMPARE(shown_.size(), std::size_t{2});  // Finalize's message and notice, and nothing since
  QVERIFY(Listing(folder_) == before);
}

// On a folder whose name the shell must have quoted.
void ConverterWindowTest::finalizeSaysHowToBurn() {
  const std::string folder = folder_ + "/my disc";
  QVERIFY(fs::create_directory(folder));
  const std::vector<std::uint8_t> track = BlankTrack(60);
  std::ofstream(folder + "/0.BIN", std::ios::binary)
      .write(reinterpret_cast<const char*>(track.data()), static_cast<std::streamsize>(track.size()));
  window_ = std::make_unique<ConverterWindow>(folder);
  window_->setMessagePresenter(std::make_unique<RecordingPresenter>(&shown_, &ends_));

  QTest::mouseClick(finalize(), Qt::LeftButton);

  QCOMPARE(shown_.size(), std::size_t{2});
  QCOMPARE(shown_[0].title, QString("RAZI ready to be written by CDRWIN!"));
  QCOMPARE(shown_[0].note, QString());
  QCOMPARE(shown_[1].title, QString("Burning on Linux"));
  QCOMPARE(shown_[1].note, QString());
  const QStringList paragraphs = shown_[1].text.split("\n\n");
  QCOMPARE(paragraphs.size(), 2);
  // razi as it is found, on PATH or beside the program.
  QVERIFY2(paragraphs[0].startsWith("Burn it on Linux with: "), qPrintable(paragraphs[0]));
  QVERIFY2(paragraphs[0].endsWith(QString::fromStdString(" burn '" + folder + "'")), qPrintable(paragraphs[0]));
  QCOMPARE(paragraphs[1], QString("It checks the disc as razi inspect does, then burns RAZI.cue with cdrdao; add "
                                  "--simulate to try it first with the laser off."));
  QCOMPARE(ends_, 0);
  QCOMPARE(finalize()->text(), QString("Finished!"));
}

void ConverterWindowTest::finalizeWithoutTracksSaysWhereTheGuideIs() {
  QTest::mouseClick(finalize(), Qt::LeftButton);

  QCOMPARE(shown_.size(), std::size_t{1});
  QCOMPARE(shown_[0].title, QString("BIN file not found!"));
  QCOMPARE(shown_[0].text, QString::fromStdString("I couldn't find a .bin file in " + folder_ +
                                                  " please read user guide and try again."));
  QCOMPARE(shown_[0].note, kGuideNote);
}

void ConverterWindowTest::captionPainterPaintsAtOnceButAtMostOncePerInterval() {
  constexpr int kInterval = 16;
  QPushButton button(QStringLiteral("start"));
  button.show();
  QVERIFY(QTest::qWaitForWindowExposed(&button));
  PaintRecorder recorder(&button);
  CaptionPainter painter(kInterval);

  QElapsedTimer elapsed;
  // Started before the first paint, so that the measured time covers all of them.
  elapsed.start();
  painter.Set(&button, QStringLiteral("first"));
  // No event loop has run since Set, so this paint can only have come from within the call.
  QCOMPARE(recorder.painted, std::vector<QString>{QStringLiteral("first")});
  for (int i = 0; i < 100000; ++i) painter.Set(&button, QString::number(i));
  painter.Flush();
  const qint64 took = elapsed.elapsed();

  // Nearly all of the texts were never painted, but Flush must still bring out the last one.
  QCOMPARE(recorder.painted.back(), QString("99999"));
  // Paints made by Set are at least one interval apart. Beyond the whole intervals in the measured
  // time, the 3 covers the first paint, the closing Flush and one to spare: 80 ms allow 80 / 16 +
  // 3 = 8.
  QVERIFY2(recorder.painted.size() <= static_cast<std::size_t>(took / kInterval + 3),
           qPrintable(QString("%1 paints in %2 ms").arg(recorder.painted.size()).arg(took)));
}

// The real box, on a folder whose name holds markup and a line break: both
// are shown as they are, the break as an escape, on the message's one line.
void ConverterWindowTest::theRealMessageBox() {
  const std::string odd = folder_ + "/<b>disc\nnext";
  QVERIFY(fs::create_directory(odd));
  window_ = std::make_unique<ConverterWindow>(odd);  // with its own QMessageBox
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  struct Seen {
    QString title, text, informative;
    Qt::TextFormat informative_format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::StandardButtons buttons;
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    bool was_box = false;
  } seen;
  int modals = 0;
  QTimer poll;
  poll.setInterval(10);
  connect(&poll, &QTimer::timeout, this, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    ++modals;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
      seen = {box->windowTitle(),
              box->text(),
              box->informativeText(),
              label != nullptr ? label->textFormat() : Qt::AutoText,
              box->icon(),
              box->textFormat(),
              box->standardButtons(),
              box->parentWidget(),
              box->windowModality(),
              true};
      QTest::keyClick(box, Qt::Key_Return);
    }
    if (modal->isVisible()) modal->close();  // a box that Return does not close fails below
  });
  poll.start();

  QTest::mouseClick(convert(), Qt::LeftButton);  // no images: returns once the box is closed
  poll.stop();

  QCOMPARE(modals, 1);
  QVERIFY(seen.was_box);
  QCOMPARE(seen.title, QString("BMP files not found!"));
  QCOMPARE(seen.text, QString::fromStdString("I couldn't find .bmp files in " + folder_ +
                                             "/<b>disc\\nnext/Files/ please read user guide and "
                                             "try again."));
  QCOMPARE(seen.format, Qt::PlainText);
  QCOMPARE(seen.informative, kGuideNote);
  QCOMPARE(seen.informative_format, Qt::PlainText);
  QCOMPARE(seen.icon, QMessageBox::Information);
  QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QCOMPARE(seen.parent, window_.get());
  QVERIFY(seen.modality != Qt::NonModal);
}

// With the real boxes and the program's own end: the design's message, then
// the notice, and only then the end, which would close a box still open.
void ConverterWindowTest::theNoticeComesBetweenTheMessageAndTheEnd() {
  std::string err;
  QVERIFY(WriteSample(folder_, 60, &err));
  window_ = std::make_unique<ConverterWindow>(folder_);  // with its own QMessageBox
  connect(window_.get(), &ConverterWindow::endRequested, qApp, &QCoreApplication::exit, Qt::QueuedConnection);
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  QStringList titles;
  QTimer poll;
  poll.setInterval(10);
  connect(&poll, &QTimer::timeout, this, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      titles.push_back(box->windowTitle());
      QTest::keyClick(box, Qt::Key_Return);
    }
  });
  poll.start();
  QTimer::singleShot(0, this, [this] { QTest::mouseClick(convert(), Qt::LeftButton); });
  QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(99); });

  QCOMPARE(QCoreApplication::exec(), 0);
  poll.stop();

  QCOMPARE(titles, QStringList({"RAZI track complete!", "Track written"}));
}

void ConverterWindowTest::theCloseBoxEndsTheProgram() {
  // Queued, so that the exit is handled by the event loop after the close event has finished, not
  // in the middle of it.
  connect(window_.get(), &ConverterWindow::endRequested, qApp, &QCoreApplication::exit,
          Qt::QueuedConnection);
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  // Runs once exec has started, and closes the native window, so the request passes through
  // closeEvent as one from the close box does.
  QTimer::singleShot(0, this, [this] { window_->windowHandle()->close(); });
  // A limit of five seconds: if the close never ends the loop, exec returns 99 and the comparison
  // fails instead of hanging.
  QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); });
  QCOMPARE(QCoreApplication::exec(), 0);
  // Closing without a click on either button must leave the folder empty.
  QVERIFY(Listing(folder_).empty());
}

}  // namespace zezoreduz

// Supplies main with a QApplication, which widgets need. The moc output is included below because
// the test class is declared in a source file, not in a header.
QTEST_MAIN(zezoreduz::ConverterWindowTest)
#include "converter_window_test.moc"
