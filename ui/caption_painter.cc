/*
 * Sets a caption's text at once but paints the owed buttons together, when the interval has passed
 * or Flush is called.
 */
#include "ui/caption_painter.h"

#include <QAbstractButton>
#include <algorithm>

namespace zezoreduz {

void CaptionPainter::Set(QAbstractButton* button, const QString& text) {
  button->setText(text);
  if (std::find(owed_.begin(), owed_.end(), button) == owed_.end()) owed_.emplace_back(button);
  // The timer is invalid until the first Flush, so the first caption never waits.
  if (since_paint_.isValid() && since_paint_.elapsed() < interval_ms_) return;
  Flush();
}

void CaptionPainter::Flush() {
  for (const QPointer<QAbstractButton>& button : owed_) {
    if (button) button->repaint();
  }
  owed_.clear();
  since_paint_.start();
}

}  // namespace zezoreduz
