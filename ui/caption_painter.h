#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <vector>

class QAbstractButton;

namespace zezoreduz {

/// Sets button captions during an operation that runs on the window's thread
/// without returning to the event loop, and makes them show: a caption is
/// painted at once, but at most once per `interval_ms` (about a screen
/// refresh), so that setting it 100,000 times costs almost nothing. Flush paints
/// the captions still owed, so the last text always shows.
///
/// It repaints instead of processing events, which would let a second click
/// start a second operation inside the first.
class CaptionPainter {
 public:
  explicit CaptionPainter(int interval_ms) : interval_ms_(interval_ms) {}

  void Set(QAbstractButton* button, const QString& text);
  void Flush();

 private:
  int interval_ms_;
  QElapsedTimer since_paint_;
  std::vector<QPointer<QAbstractButton>> owed_;
};

}  // namespace zezoreduz
