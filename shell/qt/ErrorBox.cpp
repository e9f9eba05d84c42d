// The application's error box: every failure a handler meets ends up here, and the program goes on.
#include "shell/qt/ErrorBox.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <optional>
#include <string>

#include "shell/core/MainFormLogic.h"

namespace kestrow::qt {

namespace {

std::optional<QString>& TitleSlot() {
  static std::optional<QString> title;
  return title;
}

}  // namespace

void SetApplicationTitle(const QString& title) { TitleSlot() = title; }

QString ApplicationTitle() { return TitleSlot().value_or(QCoreApplication::applicationName()); }

QString ErrorBoxText(const QString& message) {
  return QString::fromStdString(kestrow::shell::ErrorBoxText(message.toStdString()));
}

void ShowErrorBox(const QString& message) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorBoxText(message),
                  QMessageBox::Ok);
  // Messages carry outside text, such as file names, which must never be taken for markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool Guarded(const std::function<void()>& work) {
  return kestrow::shell::RunGuarded(
      work, [](const std::string& text) { ShowErrorBox(QString::fromStdString(text)); });
}

}  // namespace kestrow::qt
