// Up-down arrows attached to an edit box that stays free for typing: the arrows and the Up and Down
// keys step the number in the box within a range, without wrapping.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace kestrow::qt {

class TUpDown : public QWidget {
  Q_OBJECT

 public:
  // Watches `associate` for the Up and Down keys and writes every step into it.
  TUpDown(QLineEdit* associate, QWidget* parent);

  void SetMax(int max);
  void SetMin(int min);
  void SetIncrement(int increment) { increment_ = increment; }
  int Position() const { return position_; }

 public slots:
  void StepUp() { Step(increment_); }
  void StepDown() { Step(-increment_); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Step(int delta);
  bool InRange(int value) const { return value >= min_ && value <= max_; }

  QLineEdit* associate_;
  QToolButton* up_;
  QToolButton* down_;
  int min_ = 0;
  int max_ = 100;
  int increment_ = 1;
  int position_ = 0;
};

}  // namespace kestrow::qt
