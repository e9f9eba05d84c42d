// Looks and manners the program's windows share.
#include "shell/qt/ShellLook.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QRawFont>
#include <QScreen>
#include <QWidget>

namespace kestrow::qt {

namespace {
constexpr int kTooltipMilliseconds = 10000;

// Points, so that the text follows the desktop's resolution.
constexpr int kFontPoints = 9;

}  // namespace

// The desktop's own face when it has Japanese characters; else the one the system's font fallback
// picks for Japanese text ahead of it, so that Japanese and Latin text come in one face.
QFont KestrowFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(kFontPoints);
  const QString family = QFontInfo(font).family();
  if (QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese)) return font;
  const QRawFont japanese = QRawFont::fromFont(font, QFontDatabase::Japanese);
  if (japanese.isValid()) font.setFamilies({japanese.familyName(), family});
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
