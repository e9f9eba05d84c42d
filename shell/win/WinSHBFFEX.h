// TSHBrowseForFolderEx on the Windows shell's own folder browser: an initial selection named by a
// path or a special folder, a root, the dialog's placement, the status line with the selected
// path or a handler's text, and the OK button's state by handler.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "shell/core/FolderPickerTypes.h"

namespace kestrow::win {

class TSHBrowseForFolderEx;
// At every change of selection: the dialog, the selected folder's path (UTF-8, empty when it has
// none), the status text to show and the OK button's state, both in and out.
using TSHBrowseEvent = std::function<void(TSHBrowseForFolderEx& sender, HWND dialog,
                                          const std::string& path, std::string& showText,
                                          TOKButtonState& okButtonState)>;

class TSHBrowseForFolderEx {
 public:
  // `owner`: the window whose client area ssClient places the dialog at, and which the dialog
  // disables while it is up.
  explicit TSHBrowseForFolderEx(HWND owner) : owner_(owner) {}

  TSelectFolder SelectFolder = sfDrives;
  std::string SelectFolderName;
  std::string Caption;
  TSHBrowseOptions Options = OptionBit(sboReturnOnlyFSDirs);
  TSHBrowseEvent OnSelectionChanged;
  TRootFolder RootFolder = rfDesktop;
  std::string RootFolderName;
  TShowStyle ShowStyle = ssClient;
  // The font of the dialog's texts, the instruction (Caption) among them; the system's when none.
  HFONT Font = nullptr;

  // Shows the dialog; true when the user chose OK. FolderName and DisplayName are empty otherwise.
  bool Execute();
  const std::string& FolderName() const { return folder_name_; }
  const std::string& DisplayName() const { return display_name_; }

 private:
  static int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM value, LPARAM self);
  void Place(HWND dialog) const;

  HWND owner_;
  void* initial_selection_ = nullptr;  // while Execute runs
  bool show_path_ = false;             // while Execute runs
  std::string folder_name_;
  std::string display_name_;
};

}  // namespace kestrow::win
