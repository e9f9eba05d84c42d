// The folder picker on SHBrowseForFolderW.
#include "shell/win/WinSHBFFEX.h"

#include <shlobj.h>

#include <array>
#include <memory>

#include "shell/win/WinHandles.h"
#include "shell/win/WinLook.h"

namespace kestrow::win {

namespace {

// The special folder of each TSelectFolder and TRootFolder ordinal; the manual kind falls back to
// the desktop.
constexpr std::array<int, 11> kSpecialFolders = {
    CSIDL_DESKTOP,   CSIDL_DESKTOP, CSIDL_DRIVES, CSIDL_DESKTOPDIRECTORY,
    CSIDL_FAVORITES, CSIDL_PROGRAMS, CSIDL_RECENT, CSIDL_SENDTO,
    CSIDL_STARTMENU, CSIDL_STARTUP, CSIDL_TEMPLATES};
// Bit n of Options adds the flag at index n, so the order here must follow the option ordinals;
// the last two bits both ask for the status line.
constexpr std::array<UINT, 5> kOptionFlags = {BIF_DONTGOBELOWDOMAIN, BIF_RETURNFSANCESTORS,
                                              BIF_RETURNONLYFSDIRS, BIF_STATUSTEXT,
                                              BIF_STATUSTEXT};

// Shell item lists are task-allocator memory, so the owning pointer releases them with
// CoTaskMemFree.
struct PidlFree {
  void operator()(ITEMIDLIST* list) const { CoTaskMemFree(list); }
};
using UniquePidl = std::unique_ptr<ITEMIDLIST, PidlFree>;

// Asked of the item's own parent folder, which knows what the item is: wine's desktop folder judges
// a longer list by its first item alone, so a file under a drive would pass for a folder there.
bool IsFolder(ITEMIDLIST* item) {
  ComPtr<IShellFolder> parent;
  PCUITEMID_CHILD child = nullptr;
  if (FAILED(SHBindToParent(item, __uuidof(IShellFolder), reinterpret_cast<void**>(parent.Put()),
                            &child)))
    return false;
  // The attributes are in and out: the mask asks only about these two bits, and either one coming
  // back counts as a folder.
  SFGAOF attributes = SFGAO_FOLDER | SFGAO_HASSUBFOLDER;
  if (FAILED(parent->GetAttributesOf(1, &child, &attributes))) return false;
  return (attributes & (SFGAO_FOLDER | SFGAO_HASSUBFOLDER)) != 0;
}

// The item a manual name gives when it names a folder, else the kind's special folder.
UniquePidl FolderItem(IShellFolder& desktop, HWND owner, bool manual, const std::string& name,
                      int kind) {
  // A manual kind with an empty name, an unparsable name or a name that parses to a file all fall
  // through to the special folder; a parsed file item is freed when `item` leaves scope.
  if (manual && !name.empty()) {
    std::wstring wide = Wide(name);
    ITEMIDLIST* parsed = nullptr;
    if (SUCCEEDED(desktop.ParseDisplayName(nullptr, nullptr, wide.data(), nullptr, &parsed,
                                           nullptr))) {
      UniquePidl item(parsed);
      if (IsFolder(item.get())) return item;
    }
  }
  ITEMIDLIST* special = nullptr;
  // `kind` indexes kSpecialFolders, so it must be below 11; a failed lookup gives a null item.
  if (FAILED(SHGetSpecialFolderLocation(owner, kSpecialFolders[kind], &special))) return nullptr;
  return UniquePidl(special);
}

std::string PathOf(LPCITEMIDLIST item) {
  wchar_t path[MAX_PATH] = {};
  // Items with no file-system path, such as the Drives folder, give an empty string, not an error.
  if (!SHGetPathFromIDListW(item, path)) return std::string();
  return Utf8(path);
}

}  // namespace

// Both results are cleared first, so any early return leaves them empty.
bool TSHBrowseForFolderEx::Execute() {
  folder_name_.clear();
  display_name_.clear();
  ComPtr<IShellFolder> desktop;
  if (FAILED(SHGetDesktopFolder(desktop.Put()))) return false;
  UniquePidl initial = FolderItem(*desktop.operator->(), owner_, SelectFolder == sfManual,
                                  SelectFolderName, SelectFolder);
  UniquePidl root = FolderItem(*desktop.operator->(), owner_, RootFolder == rfManual,
                               RootFolderName, RootFolder);
  // Only the root is required; a missing initial item just leaves the picker's own first
  // selection.
  if (!root) return false;
  std::array<wchar_t, MAX_PATH> displayName = {};
  const std::wstring title = Wide(Caption);
  BROWSEINFOW info = {};
  info.hwndOwner = owner_;
  info.pidlRoot = root.get();
  info.pszDisplayName = displayName.data();
  info.lpszTitle = title.c_str();
  // Example: Options 0b101 sets bits 0 and 2, giving BIF_DONTGOBELOWDOMAIN | BIF_RETURNONLYFSDIRS.
  for (std::size_t option = 0; option < kOptionFlags.size(); ++option)
    if ((Options & (1u << option)) != 0) info.ulFlags |= kOptionFlags[option];
  info.lpfn = &TSHBrowseForFolderEx::BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(this);
  // This points into `initial`, which lives only until Execute returns, so the callback may use it
  // only while SHBrowseForFolderW runs, and it is cleared straight after.
  initial_selection_ = initial.get();
  show_path_ = (Options & OptionBit(sboStatusTextAndShowPath)) != 0;

  // The owner stays disabled for the picker's whole run and is re-enabled and brought forward
  // whatever the outcome.
  EnableWindow(owner_, FALSE);
  UniquePidl chosen(SHBrowseForFolderW(&info));
  EnableWindow(owner_, TRUE);
  SetForegroundWindow(owner_);
  initial_selection_ = nullptr;
  if (!chosen) return false;
  display_name_ = Utf8(displayName.data());
  folder_name_ = PathOf(chosen.get());
  return true;
}

int CALLBACK TSHBrowseForFolderEx::BrowseCallback(HWND dialog, UINT message, LPARAM value,
                                                  LPARAM self) {
  // `self` is the lParam set in Execute; a null one means no browser, so the message is ignored.
  auto* browser = reinterpret_cast<TSHBrowseForFolderEx*>(self);
  if (browser == nullptr) return 0;
  std::string path;
  std::string showText;
  TOKButtonState okButtonState = obsUnchanged;
  if (message == BFFM_INITIALIZED) {
    if (browser->initial_selection_ != nullptr)
      SendMessageW(dialog, BFFM_SETSELECTIONW, FALSE,
                   reinterpret_cast<LPARAM>(browser->initial_selection_));
    // The system's font may have no Japanese glyphs (a non-Japanese wine); the program's has.
    if (browser->Font != nullptr) ApplyFont(dialog, browser->Font);
    browser->Place(dialog);
  } else if (message == BFFM_SELCHANGED) {
    path = PathOf(reinterpret_cast<LPCITEMIDLIST>(value));
    if (browser->OnSelectionChanged)
      browser->OnSelectionChanged(*browser, dialog, path, showText, okButtonState);
  }
  // With show_path_, the selected path overrides any text the handler chose; on BFFM_INITIALIZED
  // and other messages the path is empty, so the status line is cleared.
  if (browser->show_path_) showText = path;
  const std::wstring status = Wide(showText);
  SendMessageW(dialog, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(status.c_str()));
  // obsUnchanged leaves the OK button as the dialog last had it.
  if (okButtonState != obsUnchanged)
    SendMessageW(dialog, BFFM_ENABLEOK, 0, okButtonState == obsEnabled ? 1 : 0);
  return 0;
}

void TSHBrowseForFolderEx::Place(HWND dialog) const {
  // ssClient puts the dialog's top-left corner at the owner's client origin, keeping its size.
  if (ShowStyle == ssClient && IsWindow(owner_)) {
    POINT origin = {0, 0};
    ClientToScreen(owner_, &origin);
    SetWindowPos(dialog, nullptr, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  } else if (ShowStyle == ssCenterScreen) {
    RECT window;
    RECT work;
    if (!GetWindowRect(dialog, &window) || !SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
      return;
    // Centred across and a third of the way down the work area: a 1920x1040 area and a 400x400
    // dialog give x = 760, y = 213.
    const int x = ((work.right - work.left) - (window.right - window.left)) / 2;
    const int y = ((work.bottom - work.top) - (window.bottom - window.top)) / 3;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
}

}  // namespace kestrow::win
