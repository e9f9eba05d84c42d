// What the program's windows share in looks and manners: the face and size of their text, the
// hint on a control, fixed placement and the centring on the screen.
#pragma once

#include <QFont>
#include <QString>

class QWidget;

// The Japanese Gothic face at 12 pixels.
QFont KestrowFont();

// Shows `hint` as the control's tooltip, kept up for 10 seconds.
void SetHint(QWidget* control, const QString& hint);

// Puts `control` at a fixed place in its window and names it, so tests and style sheets find it.
void Place(QWidget* control, const QString& name, int left, int top, int width, int height);

// Moves a window so that a client area of its fixed size sits in the middle of its screen.
void CentreOnScreen(QWidget* window);
