// For window tests: checks on how a window is laid out, that no text is cut off or drawn as empty
// boxes, that rows run as they should and that focus moves in the expected order.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRawFont>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <ios>
#include <vector>

namespace kestrow::test {

inline std::string NameOf(const QWidget* widget) { return widget->objectName().toStdString(); }

// The widgets that take focus with Tab, in the order Tab visits them from `first` on.
inline std::vector<const QWidget*> FocusChain(const QWidget* first) {
  std::vector<const QWidget*> chain;
  const QWidget* widget = first;
  do {
    if (widget->focusPolicy() & Qt::TabFocus) chain.push_back(widget);
    widget = widget->nextInFocusChain();
  } while (widget != first);
  return chain;
}

// Whether the whole text of a label, check box or push button shows inside it.
inline bool TextFits(const QWidget* widget) {
  if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = button->rect();
    const QRect contents =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    QString shown = button->text();
    shown.remove(QLatin1Char('&'));
    return button->fontMetrics().horizontalAdvance(shown) <= contents.width() &&
           button->fontMetrics().height() <= contents.height();
  }
  const QSize needed = widget->sizeHint();
  return needed.width() <= widget->width() && needed.height() <= widget->height();
}

// Every label, check box and push button of the window shows its whole text, and every control
// lies inside the window.
inline void ExpectEveryTextFits(const QWidget& window) {
  for (const QWidget* child : window.findChildren<QWidget*>()) {
    const bool hasText = qobject_cast<const QLabel*>(child) ||
                         qobject_cast<const QCheckBox*>(child) ||
                         qobject_cast<const QPushButton*>(child);
    if (hasText) {
      EXPECT_TRUE(TextFits(child)) << NameOf(child) << " cuts its text off";
    }
  }
  for (const QObject* object : window.children()) {
    const auto* child = qobject_cast<const QWidget*>(object);
    if (child == nullptr || child->isWindow()) continue;
    EXPECT_TRUE(window.rect().contains(child->geometry()))
        << NameOf(child) << " reaches outside the window";
  }
}

// The window's text is 9 points, and every label, check box and push button draws each
// character of its text from its font's first face, with no fall-back: Japanese characters too,
// of which the window must have some.
inline void ExpectTextInPointsFromOneFace(const QWidget& window) {
  EXPECT_EQ(window.font().pointSize(), 9) << "the window's text is sized in points";
  EXPECT_EQ(window.font().pixelSize(), -1) << "the window's text is not sized in pixels";
  int japanese = 0;
  for (const QWidget* child : window.findChildren<QWidget*>()) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(child)) text = label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(child)) text = button->text();
    const QRawFont face = QRawFont::fromFont(child->font());
    for (const char32_t character : text.toUcs4()) {
      if (character < U' ') continue;
      if (character >= U'\u3000') ++japanese;
      EXPECT_TRUE(face.supportsCharacter(character))
          << NameOf(child) << ": " << face.familyName().toStdString() << " lacks U+" << std::hex
          << static_cast<unsigned>(character);
    }
  }
  EXPECT_GT(japanese, 0) << "the window shows Japanese text";
}

// Each row lies below the one before it, and within a row each control lies right of the one
// before it, without overlapping.
inline void ExpectRows(const std::vector<std::vector<const QWidget*>>& rows) {
  int rowTop = -1;
  for (const auto& row : rows) {
    int rowBottom = rowTop;
    int left = -1;
    for (const QWidget* control : row) {
      const QRect place = control->geometry();
      EXPECT_GT(place.top(), rowTop) << NameOf(control) << " must lie below the row above";
      EXPECT_GT(place.left(), left) << NameOf(control) << " must lie right of the one before it";
      left = place.right();
      rowBottom = std::max(rowBottom, place.bottom());
    }
    rowTop = rowBottom;
  }
}

}  // namespace kestrow::test
