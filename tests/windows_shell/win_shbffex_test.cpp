// The folder browser under wine, in this process: the dialog is found while its own modal loop
// runs, read, and closed with OK or Cancel, and Execute's answer and results are checked against
// real folders in a temporary folder.
#include "shell/win/WinSHBFFEX.h"

#include <gtest/gtest.h>

#include <commctrl.h>
// After windows.h, which WIN32_LEAN_AND_MEAN keeps from bringing it.
#include <shellapi.h>
#include <shlobj.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/win/WinHandles.h"
#include "tests/support/TempDir.h"
#include "tests/support/WinBrowserDriver.h"
#include "tests/support/WinWindowTest.h"

namespace {

using kestrow::test::BrowserDriver;
using kestrow::test::BrowserDialog;
using kestrow::win::TSHBrowseForFolderEx;
using kestrow::win::Utf8;
using kestrow::win::Wide;

constexpr TSHBrowseOptions kProgramOptions =
    OptionBit(sboReturnOnlyFSDirs) | OptionBit(sboStatusTextAndShowPath) | OptionBit(sboStatusText);

// A special folder's name as the dialog's tree shows it.
std::wstring SpecialFolderName(int folder) {
  ITEMIDLIST* item = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, folder, &item))) return L"?";
  SHFILEINFOW info = {};
  SHGetFileInfoW(reinterpret_cast<LPCWSTR>(item), 0, &info, sizeof(info),
                 SHGFI_PIDL | SHGFI_DISPLAYNAME);
  CoTaskMemFree(item);
  return info.szDisplayName;
}

// Wine's browser finds a folder in its tree by comparing whole item ids, and a folder's id holds the
// date it was last read. The first listing of a folder since it changed moves that date, so a
// folder made just before the dialog opens can get another id between the dialog's listing of its
// parent and the program's or the test's selection, whenever the move crosses a 2-second step;
// the selection then finds nothing. Listing each folder on the way once, after the last change,
// settles the dates before the dialog lists them.
void SettleReadDates(std::string folder) {
  for (;;) {
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(Wide(folder + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      while (FindNextFileW(find, &entry)) {
      }
      FindClose(find);
    }
    const std::size_t separator = folder.rfind('\\');
    if (separator == std::string::npos) return;
    folder.resize(separator);
  }
}

// The chosen item's display name is the shell's: the name alone on Windows, the whole path on wine.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class WinBrowseForFolderTest : public kestrow::test::WinWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NE(owner, nullptr);
    start = folders.Path() + "\\開始フォルダ";
    kestrow::test::MakeFolder(start);
    child = start + "\\child";
    kestrow::test::MakeFolder(child);
    kestrow::test::WriteFile(start + "\\plain.txt", "not a folder");
    SettleReadDates(child);
    browser.Caption = "instruction";
    browser.Options = kProgramOptions;
    browser.SelectFolder = sfManual;
    browser.SelectFolderName = start;
  }
  void TearDown() override { DestroyWindow(owner); }

  // Runs Execute with `act` given the open dialog, then the dialog closed with `button`.
  bool Execute(const std::function<void(const BrowserDialog&)>& act, int button) {
    BrowserDriver driver(owner, act, button);
    const bool chosen = browser.Execute();
    EXPECT_TRUE(driver.Seen()) << "the dialog was never found";
    EXPECT_FALSE(driver.TimedOut());
    return chosen;
  }

  kestrow::test::TempDir folders;
  std::string start;
  std::string child;
  // Placed away from the screen's corner, so that a placement at its client area shows.
  HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 137, 59,
                               500, 400, nullptr, nullptr, nullptr, nullptr);
  TSHBrowseForFolderEx browser{owner};
};

TEST_F(WinBrowseForFolderTest, OpensOnTheNamedFolderAndOkReportsIt) {
  const bool chosen = Execute(
      [&](const BrowserDialog& dialog) {
        EXPECT_EQ(GetWindow(dialog.Window(), GW_OWNER), owner);
        EXPECT_FALSE(IsWindowEnabled(owner)) << "the owner is disabled while the dialog is up";
        EXPECT_EQ(dialog.Instruction(), L"instruction");
        EXPECT_EQ(dialog.SelectedName(), L"開始フォルダ");
        EXPECT_EQ(dialog.StatusText(), L"") << "the status line is emptied when the dialog opens";
      },
      IDOK);
  EXPECT_TRUE(chosen);
  EXPECT_EQ(browser.FolderName(), start);
  EXPECT_TRUE(EndsWith(browser.DisplayName(), "開始フォルダ")) << browser.DisplayName();
  EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(WinBrowseForFolderTest, TheStatusLineShowsEachSelectedPath) {
  const bool chosen = Execute(
      [&](const BrowserDialog& dialog) {
        dialog.Select(child);
        EXPECT_EQ(dialog.SelectedName(), L"child");
        EXPECT_EQ(Utf8(dialog.StatusText()), child);
      },
      IDOK);
  EXPECT_TRUE(chosen);
  EXPECT_EQ(browser.FolderName(), child);
  EXPECT_TRUE(EndsWith(browser.DisplayName(), "\\child")) << browser.DisplayName();
}

TEST_F(WinBrowseForFolderTest, CancelAnswersFalseAndClearsEarlierResults) {
  ASSERT_TRUE(Execute([](const BrowserDialog&) {}, IDOK));
  ASSERT_EQ(browser.FolderName(), start);
  EXPECT_FALSE(Execute([](const BrowserDialog&) {}, IDCANCEL));
  EXPECT_EQ(browser.FolderName(), "");
  EXPECT_EQ(browser.DisplayName(), "");
  EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(WinBrowseForFolderTest, ANameThatGivesNoFolderSelectsTheDesktop) {
  std::wstring desktop;
  browser.SelectFolder = sfDesktop;
  Execute([&](const BrowserDialog& dialog) { desktop = dialog.SelectedName(); }, IDCANCEL);
  browser.SelectFolder = sfManual;
  for (const std::string& name :
       {std::string(), start + "\\plain.txt", start + "\\missing", std::string("::no such")}) {
    browser.SelectFolderName = name;
    Execute([&](const BrowserDialog& dialog) { EXPECT_EQ(dialog.SelectedName(), desktop) << name; },
            IDCANCEL);
  }
}

TEST_F(WinBrowseForFolderTest, TheDefaultsSelectTheDrives) {
  browser = TSHBrowseForFolderEx(owner);
  const std::wstring drives = SpecialFolderName(CSIDL_DRIVES);
  Execute([&](const BrowserDialog& dialog) { EXPECT_EQ(dialog.SelectedName(), drives); },
          IDCANCEL);
}

TEST_F(WinBrowseForFolderTest, ClientPlacementPutsTheDialogAtTheOwnersClientArea) {
  POINT origin = {0, 0};
  ClientToScreen(owner, &origin);
  Execute(
      [&](const BrowserDialog& dialog) {
        const RECT placed = dialog.Rect();
        EXPECT_EQ(placed.left, origin.x);
        EXPECT_EQ(placed.top, origin.y);
      },
      IDCANCEL);
}

TEST_F(WinBrowseForFolderTest, CentredPlacementIsAHalfAcrossAndAThirdDown) {
  browser.ShowStyle = ssCenterScreen;
  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  Execute(
      [&](const BrowserDialog& dialog) {
        const RECT placed = dialog.Rect();
        const int width = placed.right - placed.left;
        const int height = placed.bottom - placed.top;
        EXPECT_EQ(placed.left, (work.right - work.left - width) / 2);
        EXPECT_EQ(placed.top, (work.bottom - work.top - height) / 3);
      },
      IDCANCEL);
}

// What a selection handler asks for, and what the status line and the dialog's OK button are then
// told. The OK button's requests are read as the dialog receives them; wine's dialog adds requests
// of its own after the handler's, which a run without a handler shows.
struct HandlerCase {
  const char* name;
  TSHBrowseOptions options;
  TOKButtonState okState;
  bool statusShowsPath;
  std::vector<LPARAM> okRequests;
};

TEST_F(WinBrowseForFolderTest, TheSelectionHandlerSetsTheStatusAndTheOkButton) {
  for (const HandlerCase& c : {
           HandlerCase{"path display", kProgramOptions, obsUnchanged, true, {}},
           HandlerCase{"handler text", OptionBit(sboStatusText), obsUnchanged, false, {}},
           HandlerCase{"OK disabled", OptionBit(sboStatusText), obsDisabled, false, {0}},
           HandlerCase{"OK enabled", kProgramOptions, obsEnabled, true, {1}},
       }) {
    browser.Options = c.options;
    browser.OnSelectionChanged = nullptr;
    std::vector<LPARAM> dialogsOwnRequests;
    Execute(
        [&](const BrowserDialog& dialog) {
          dialogsOwnRequests = dialog.OkRequestsDuring([&] { dialog.Select(child); });
        },
        IDCANCEL);
    std::vector<LPARAM> expected = c.okRequests;
    expected.insert(expected.end(), dialogsOwnRequests.begin(), dialogsOwnRequests.end());
    std::string seenPath;
    browser.OnSelectionChanged = [&](TSHBrowseForFolderEx& sender, HWND, const std::string& path,
                                     std::string& showText, TOKButtonState& okState) {
      EXPECT_EQ(&sender, &browser) << c.name;
      seenPath = path;
      showText = "handler's text";
      okState = c.okState;
    };
    Execute(
        [&](const BrowserDialog& dialog) {
          const std::vector<LPARAM> okRequests =
              dialog.OkRequestsDuring([&] { dialog.Select(child); });
          EXPECT_EQ(seenPath, child) << c.name;
          EXPECT_EQ(Utf8(dialog.StatusText()), c.statusShowsPath ? child : "handler's text")
              << c.name;
          EXPECT_EQ(okRequests, expected) << c.name;
        },
        IDCANCEL);
  }
}

}  // namespace
