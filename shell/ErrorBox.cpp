// The application's error box: every failure a handler meets ends up here, and the program goes on.
#include "shell/ErrorBox.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <exception>
#include <optional>

namespace {

std::optional<QString>& TitleSlot() {
  static std::optional<QString> title;
  return title;
}

}  // namespace

void SetApplicationTitle(const QString& title) { TitleSlot() = title; }

QString ApplicationTitle() { return TitleSlot().value_or(QCoreApplication::applicationName()); }

QString ErrorBoxText(const QString& message) {
  // UTF-16 units order like the code points, and so like UTF-8 bytes: every character beyond
  // ASCII sorts above ".".
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

void ShowErrorBox(const QString& message) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorBoxText(message),
                  QMessageBox::Ok);
  // Messages carry outside text, such as file names, which must never be taken for markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool Guarded(const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (const std::exception& error) {
    ShowErrorBox(QString::fromUtf8(error.what()));
  } catch (...) {
    ShowErrorBox(QStringLiteral("予期しないエラーが発生しました"));
  }
  return false;
}
