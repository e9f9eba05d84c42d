// A modal folder chooser with the contract of the shell's folder-browsing component: instruction
// line, root and initial selection with their fall-backs, three placements, a status line with the
// path display or a handler's text, OK-button control, and the two results.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

#include "shell/core/FolderPickerTypes.h"

class QWidget;

namespace kestrow::qt {

// Sender, dialog window, selected path, status text (in and out), OK state (in and out).
using TSHBrowseEvent =
    std::function<void(QObject* sender, QWidget* wnd, const QString& path, QString& showText,
                       TOKButtonState& okButtonState)>;

class TSHBrowseForFolderEx : public QObject {
  Q_OBJECT

 public:
  explicit TSHBrowseForFolderEx(QObject* owner = nullptr);

  // True when the user closed the chooser with OK; FolderName and DisplayName are set then, and
  // empty otherwise.
  bool Execute();
  // Raises OnSelectionChanged when a handler is set.
  virtual void SelectionChanged(QWidget* wnd, const QString& path, QString& showText,
                                TOKButtonState& okButtonState);

  TSelectFolder SelectFolder = sfDrives;
  QString SelectFolderName;
  QString Caption;
  TSHBrowseOptions Options = OptionBit(sboReturnOnlyFSDirs);
  TSHBrowseEvent OnSelectionChanged;
  TRootFolder RootFolder = rfDesktop;
  QString RootFolderName;
  TShowStyle ShowStyle = ssClient;

  const QString& FolderName() const { return folder_name_; }
  const QString& DisplayName() const { return display_name_; }

 signals:
  // The chooser is open and filled; tests drive it from here.
  void dialogOpened(QWidget* dialog);

 private:
  QString folder_name_;
  QString display_name_;
};

}  // namespace kestrow::qt
