// Finding and driving the shell's folder browser from inside its modal loop.
#include "tests/support/WinBrowserDriver.h"

#include <commctrl.h>
#include <shlobj.h>

#include <utility>

namespace kestrow::test {
namespace {

// The ids the shell gives the browser's instruction line and status line.
constexpr int kInstructionId = 0x3742;
constexpr int kStatusId = 0x3743;

std::wstring Text(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  return text;
}

std::wstring Wide(const std::string& utf8) {
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(static_cast<std::size_t>(MultiByteToWideChar(
      CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
      static_cast<int>(wide.size()))));
  return wide;
}

HWND Tree(HWND dialog) { return FindWindowExW(dialog, nullptr, WC_TREEVIEWW, nullptr); }

// The shell may make the initial selection after the dialog is up, from messages it posts to
// itself while it fills the tree: the dialog is ready for a test once it is shown, its tree has a
// selection and nothing more is queued for it.
bool IsSettled(HWND dialog) {
  return IsWindowVisible(dialog) && TreeView_GetSelection(Tree(dialog)) != nullptr &&
         HIWORD(GetQueueStatus(QS_POSTMESSAGE | QS_SENDMESSAGE)) == 0;
}

struct Search {
  HWND owner;
  HWND found;
};

BOOL CALLBACK IsBrowserOf(HWND window, LPARAM value) {
  auto* search = reinterpret_cast<Search*>(value);
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if (std::wstring(className) != L"#32770" || GetWindow(window, GW_OWNER) != search->owner)
    return TRUE;
  if (!IsSettled(window)) return TRUE;
  search->found = window;
  return FALSE;
}

// The browser's procedure while OkRequestsDuring listens, and what it has heard.
WNDPROC listened_procedure = nullptr;
std::vector<LPARAM>* ok_requests = nullptr;

LRESULT CALLBACK ListenForOkRequests(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == BFFM_ENABLEOK) ok_requests->push_back(lParam);
  return CallWindowProcW(listened_procedure, window, message, wParam, lParam);
}

}  // namespace

std::wstring BrowserDialog::Instruction() const {
  return Text(GetDlgItem(window_, kInstructionId));
}

std::wstring BrowserDialog::StatusText() const { return Text(GetDlgItem(window_, kStatusId)); }

std::wstring BrowserDialog::SelectedName() const {
  const HWND tree = Tree(window_);
  wchar_t text[MAX_PATH] = {};
  TVITEMW item = {};
  item.mask = TVIF_TEXT;
  item.hItem = TreeView_GetSelection(tree);
  item.pszText = text;
  item.cchTextMax = MAX_PATH;
  if (item.hItem == nullptr || !TreeView_GetItem(tree, &item)) return L"(nothing selected)";
  return text;
}

RECT BrowserDialog::Rect() const {
  RECT placed = {};
  GetWindowRect(window_, &placed);
  return placed;
}

void BrowserDialog::Select(const std::string& path) const {
  const std::wstring wide = Wide(path);
  SendMessageW(window_, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(wide.c_str()));
}

std::vector<LPARAM> BrowserDialog::OkRequestsDuring(const std::function<void()>& act) const {
  std::vector<LPARAM> requests;
  ok_requests = &requests;
  listened_procedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ListenForOkRequests)));
  act();
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(listened_procedure));
  ok_requests = nullptr;
  return requests;
}

BrowserDriver::BrowserDriver(HWND owner, std::function<void(const BrowserDialog&)> act, int button)
    : owner_(owner), act_(std::move(act)), button_(button) {
  current_ = this;
  timer_ = SetTimer(nullptr, 0, 10, &Tick);
}

BrowserDriver::~BrowserDriver() {
  KillTimer(nullptr, timer_);
  current_ = nullptr;
}

void CALLBACK BrowserDriver::Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (current_ != nullptr) current_->Look();
}

void BrowserDriver::Look() {
  if (pressing_ != nullptr) return PressOnceSettled();
  if (seen_ || timed_out_) return;
  Search search = {owner_, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), &IsBrowserOf, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) {
    if (--ticks_left_ > 0) return;
    // Not the browser we wait for, but whatever this thread has up must not keep the test waiting.
    timed_out_ = true;
    PostMessageW(GetActiveWindow(), WM_COMMAND, IDCANCEL, 0);
    return;
  }
  seen_ = true;
  act_(BrowserDialog(search.found));
  pressing_ = search.found;
  PressOnceSettled();
}

// A selection the act made may reach the tree through messages the shell posts to itself; a
// button pressed before them would take the selection before it. A browser that does not settle
// in time is pressed as it is.
void BrowserDriver::PressOnceSettled() {
  if (!IsSettled(pressing_) && --ticks_left_ > 0) return;
  PostMessageW(pressing_, WM_COMMAND, MAKEWPARAM(button_, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(pressing_, button_)));
  pressing_ = nullptr;
}

}  // namespace kestrow::test
