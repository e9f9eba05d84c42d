// Looks and manners the program's windows share.
#include "shell/qt/ShellLook.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kestrow::qt {

namespace {
constexpr int kTooltipMilliseconds = 10000;
}

QFont KestrowFont() {
  QFont font(QStringLiteral("Noto Sans CJK JP"));
  font.setPixelSize(12);
  return font;
}

void SetHint(QWidget* control, const QString& hint) {
  control->setToolTip(hint);
  control->setToolTipDuration(kTooltipMilliseconds);
}

void Place(QWidget* control, const QString& name, int left, int top, int width, int height) {
  control->setObjectName(name);
  control->setGeometry(left, top, width, height);
}

void CentreOnScreen(QWidget* window) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect placed(QPoint(), window->size());
  placed.moveCenter(screen->availableGeometry().center());
  window->move(placed.topLeft());
}

}  // namespace kestrow::qt
