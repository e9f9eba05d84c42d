// The program entry: brings the application up, lets the guard turn a second copy away, shows the
// main window and runs the event loop. The exit code is 0 on every path.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <exception>

#include "shell/qt/EndSession.h"
#include "shell/qt/ErrorBox.h"
#include "shell/qt/KestrowUnit.h"
#include "shell/qt/ShellLook.h"
#include "shell/core/SystemServices.h"

namespace kestrow::qt {
namespace {

// Qt's own buttons (Yes, No, OK) in the user's language, as the rest of the desktop shows them.
void InstallQtTranslation(QApplication& app, QTranslator& translator) {
  if (translator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    app.installTranslator(&translator);
}

void RunProgram(QApplication& app) {
  kestrow::shell::SystemServices system;
  // Before the window exists, so that a stop asked for during start-up is held until the window
  // can close itself, and then ends the program through that close: while a box of the start is
  // up, or once the event loop runs.
  TEndSessionWatch endSession;
  TKestrowMainForm form({.Core = system.Services(), .EndSession = &endSession});
  if (form.IsSecondCopy() || form.IsEnding()) return;
  form.show();
  app.exec();
}

}  // namespace
}  // namespace kestrow::qt

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // The window hides in the tray and boxes may outlive it there; only the main window's own close
  // ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setFont(kestrow::qt::KestrowFont());
  QTranslator translator;
  kestrow::qt::InstallQtTranslation(app, translator);
  try {
    kestrow::qt::RunProgram(app);
  } catch (const std::exception& error) {
    kestrow::qt::ShowErrorBox(QString::fromUtf8(error.what()));
  }
  return 0;
}
