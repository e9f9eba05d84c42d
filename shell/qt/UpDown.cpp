// Up-down arrows for a free edit box.
#include "shell/qt/UpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

#include "settings/NumberField.h"

namespace kestrow::qt {

TUpDown::TUpDown(QLineEdit* associate, QWidget* parent)
    : QWidget(parent),
      associate_(associate),
      up_(new QToolButton(this)),
      down_(new QToolButton(this)) {
  for (QToolButton* arrow : {up_, down_}) {
    arrow->setAutoRepeat(true);
    arrow->setFocusPolicy(Qt::NoFocus);
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  connect(up_, &QToolButton::clicked, this, &TUpDown::StepUp);
  connect(down_, &QToolButton::clicked, this, &TUpDown::StepDown);
  associate_->installEventFilter(this);
}

void TUpDown::SetMax(int max) {
  max_ = max;
  position_ = std::clamp(position_, std::min(min_, max_), max_);
}

void TUpDown::SetMin(int min) {
  min_ = min;
  position_ = std::clamp(position_, min_, std::max(min_, max_));
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == associate_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? increment_ : -increment_);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TUpDown::resizeEvent(QResizeEvent*) {
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  down_->setGeometry(0, half, width(), height() - half);
}

void TUpDown::Step(int delta) {
  // The box is free text: a number within the range is the starting point, anything else leaves
  // the arrows where they were last. The fallback lies outside the range, so it never counts.
  const int typed =
      kestrow::settings::ParseNumberFieldUtf8(associate_->text().toStdString(), min_ - 1);
  if (InRange(typed)) position_ = typed;
  position_ = std::clamp(position_ + delta, min_, max_);
  associate_->setText(QString::number(position_));
}

}  // namespace kestrow::qt
