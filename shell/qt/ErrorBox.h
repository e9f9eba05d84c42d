// The application's error box, the title it carries, and the guard every event handler runs its
// work under so that no exception ever leaves a handler.
#pragma once

#include <QString>
#include <functional>

namespace kestrow::qt {

// The application title: the error box's caption. Until the main window names the program it is
// the executable's name, as the taskbar would show it.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// The message as the box shows it: a "." is added when the last character sorts above "." in byte
// order, so a sentence that already ends in punctuation is left alone.
QString ErrorBoxText(const QString& message);

// The box itself: critical icon, one OK button, the application title as caption. Returns when the
// user has closed it.
void ShowErrorBox(const QString& message);

// Runs `work`; an exception out of it is shown in the error box and stops there. True when `work`
// ended normally.
bool Guarded(const std::function<void()>& work);

}  // namespace kestrow::qt
