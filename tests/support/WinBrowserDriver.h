// The shell's folder browser as a test on Windows sees it: found among this thread's windows while
// the browser's own modal loop runs, handed to a check, then closed with OK or Cancel.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace kestrow::test {

// One open folder browser and what it shows.
class BrowserDialog {
 public:
  explicit BrowserDialog(HWND window) : window_(window) {}
  HWND Window() const { return window_; }
  HWND OkButton() const { return GetDlgItem(window_, IDOK); }
  // The instruction line above the tree.
  std::wstring Instruction() const;
  std::wstring StatusText() const;
  // The name of the tree's selected item.
  std::wstring SelectedName() const;
  RECT Rect() const;
  // Selects the folder at `path` (UTF-8) as a click in the tree would.
  void Select(const std::string& path) const;
  // Runs `act` and answers the values of the requests to enable (1) or disable (0) the OK button
  // that the dialog received meanwhile.
  std::vector<LPARAM> OkRequestsDuring(const std::function<void()>& act) const;

 private:
  HWND window_;
};

// While it lives, the first folder browser this thread opens with `owner` as its owner is given
// to `act` and then closed with `button` (IDOK or IDCANCEL), once what `act` set off has settled.
// The browser is looked for every 10 ms; whatever this thread shows instead for 10 s is cancelled,
// so a test never hangs on it.
class BrowserDriver {
 public:
  BrowserDriver(HWND owner, std::function<void(const BrowserDialog&)> act, int button);
  ~BrowserDriver();
  BrowserDriver(const BrowserDriver&) = delete;
  BrowserDriver& operator=(const BrowserDriver&) = delete;

  bool Seen() const { return seen_; }
  bool TimedOut() const { return timed_out_; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  void Look();
  void PressOnceSettled();

  static inline BrowserDriver* current_ = nullptr;
  HWND owner_;
  std::function<void(const BrowserDialog&)> act_;
  int button_;
  UINT_PTR timer_;
  int ticks_left_ = 1000;
  HWND pressing_ = nullptr;  // the browser `act` was given, until its button is pressed
  bool seen_ = false;
  bool timed_out_ = false;
};

}  // namespace kestrow::test
