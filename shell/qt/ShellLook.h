// What the program's windows share in looks and manners: the face and size of their text, the
// hint on a control, fixed placement and the centring on the screen.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>
#include <utility>

namespace kestrow::qt {

// The program's text: 9 points in a face with Japanese characters, whichever the system has.
QFont KestrowFont();

// Shows `hint` as the control's tooltip, kept up for 10 seconds.
void SetHint(QWidget* control, const QString& hint);

// A new control, built from `args`, that shows `hint` as its tooltip.
template <typename Control, typename... Args>
Control* Hinted(const QString& hint, Args&&... args) {
  auto* control = new Control(std::forward<Args>(args)...);
  SetHint(control, hint);
  return control;
}

// Puts `control` at a fixed place in its window and names it after its role.
void Place(QWidget* control, const QString& name, int left, int top, int width, int height);

// Moves a window so that a client area of its fixed size sits in the middle of its screen.
void CentreOnScreen(QWidget* window);

}  // namespace kestrow::qt
