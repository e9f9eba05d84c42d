// The Windows program's windows in this process under wine: the controls with their texts, hints
// and focus order, the handlers reached through the window procedure, the exit question and its
// default button, the system commands, and the timers.
#include "shell/win/WinKestrowUnit.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"
#include "shell/core/Texts.inc"
#include "shell/win/Resource.h"
#include "shell/win/WinHandles.h"
#include "tests/support/Fakes.h"
#include "tests/support/MemoryRegistry.h"
#include "tests/support/TempDir.h"
#include "tests/support/WinBrowserDriver.h"
#include "tests/support/WinWindowTest.h"

namespace {

using kestrow::win::TKestrowMainForm;
using kestrow::win::Wide;

// Reads at most 1023 characters; any longer text is cut.
std::wstring TextOf(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  return text;
}

// WM_GETFONT answers null for a control that uses the system font, so comparing the result against
// the form's font then fails.
HFONT FontOf(HWND window) {
  return reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
}

// Answers the next message box of this thread with `answer`, noting its text, caption, default
// button and icon style as it comes up.
class MessageBoxAnswer {
 public:
  // Installs a CBT hook on the calling thread only. current_ is static, so only one instance can
  // be live at a time; a second one would take over the callbacks.
  explicit MessageBoxAnswer(int answer) : answer_(answer) {
    current_ = this;
    hook_ = SetWindowsHookExW(WH_CBT, &Hook, nullptr, GetCurrentThreadId());
  }
  // Clearing current_ after unhooking means a later box on this thread goes unanswered rather than
  // using a dead object.
  ~MessageBoxAnswer() {
    UnhookWindowsHookEx(hook_);
    current_ = nullptr;
  }
  bool seen = false;
  std::wstring text, caption;
  int defaultButton = 0;
  HICON icon = nullptr;

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    // The box is activated before its buttons are final; it is read once its own loop runs.
    if (code == HCBT_ACTIVATE && current_ != nullptr && !current_->seen) {
      current_->seen = true;
      SetTimer(reinterpret_cast<HWND>(wParam), 1, 10, &ReadAndAnswer);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static void CALLBACK ReadAndAnswer(HWND box, UINT, UINT_PTR timer, DWORD) {
    // Killed first, so the answer is given only once.
    KillTimer(box, timer);
    current_->caption = TextOf(box);
    current_->text = TextOf(GetDlgItem(box, 0xFFFF));
    // The default button is the one drawn as such, which also has the focus.
    for (int button : {IDYES, IDNO})
      if ((GetWindowLongPtrW(GetDlgItem(box, button), GWL_STYLE) & BS_TYPEMASK) ==
              BS_DEFPUSHBUTTON &&
          GetFocus() == GetDlgItem(box, button))
        current_->defaultButton = button;
    // Takes the icon of the static whose style is SS_ICON. STM_GETICON returns the shared system
    // icon, which the test compares with LoadIconW(nullptr, IDI_QUESTION).
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
        current_->icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
    // The click is posted, not sent, so this callback returns before the box ends its loop and
    // returns the answer to its caller.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(current_->answer_, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, current_->answer_)));
  }
  static inline MessageBoxAnswer* current_ = nullptr;
  HHOOK hook_;
  int answer_;
};

// Dispatches this thread's messages until `done` holds, for at most 10 s; answers `done()`.
template <typename Condition>
bool PumpUntil(Condition done) {
  // Gives up 10000 ms after the start. With no handles, MsgWaitForMultipleObjects just waits up to
  // 50 ms for input, so the loop does not spin.
  const ULONGLONG deadline = GetTickCount64() + 10000;
  while (!done() && GetTickCount64() < deadline) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  // Re-evaluated at the end, so the result reflects the state when the deadline passed.
  return done();
}

void DrainMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // WM_QUIT is removed and dropped, so a quit posted when a form closes does not reach a later
    // message loop.
    if (message.message == WM_QUIT) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// A notification area that may not be there yet, holding at most the one icon, and noting every
// message it is sent.
class FakeNotificationArea final : public kestrow::win::NotificationArea {
 public:
  // Every message is recorded, even when ready is false; in that case every call fails. A second
  // NIM_ADD fails while the icon is held. NIM_MODIFY succeeds only while held. NIM_DELETE answers
  // whether there was an icon and clears it.
  bool Notify(DWORD message, NOTIFYICONDATAW& data) override {
    messages.push_back(message);
    if (!ready) return false;
    switch (message) {
      case NIM_ADD:
        if (holds) return false;
        holds = true;
        icon = data.hIcon;
        return true;
      case NIM_MODIFY:
        if (holds) icon = data.hIcon;
        return holds;
      case NIM_DELETE:
        return std::exchange(holds, false);
      default:
        return false;
    }
  }

  // false acts as a tray that is not there yet; the retry test flips it.
  bool ready = true;
  bool holds = false;
  HICON icon = nullptr;
  std::vector<DWORD> messages;
};

class WinMainFormTest : public kestrow::test::WinWindowTest {
 protected:
  // The registry is reached through a lambda, so a MemoryRegistry assigned to `registry` before
  // Open is the one the form loads. Call this with no form open: a window that already exists
  // makes the new form a second copy.
  TKestrowMainForm& Open() {
    form = std::make_unique<TKestrowMainForm>(
        GetModuleHandleW(nullptr),
        kestrow::shell::MainFormServices{
            [this]() -> kestrow::platform::Registry& { return registry; }, {}, *files, clock, {},
            folders},
        tray);
    return *form;
  }

  // Draining runs the messages queued by the first show, including the filling of the boxes,
  // before the test looks at them.
  TKestrowMainForm& OpenShown() {
    Open();
    ShowWindow(form->Window(), SW_SHOWNORMAL);
    DrainMessages();
    return *form;
  }

  // Sent, so the handler has finished when Click returns.
  void Click(int id) {
    SendMessageW(form->Window(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(form->Window(), id)));
  }

  HWND Item(int id) const { return GetDlgItem(form->Window(), id); }

  // The form is destroyed first, and the messages its destruction queues are then drained so they
  // do not reach the next test.
  void TearDown() override {
    form.reset();
    DrainMessages();
  }

  // Assigning a new MemoryRegistry before Open changes the values the form loads; commits counts
  // the saves.
  kestrow::test::MemoryRegistry registry;
  std::unique_ptr<kestrow::platform::FileSystem> files = kestrow::platform::MakeSystemFileSystem();
  kestrow::test::FakeClock clock;
  FakeNotificationArea tray;
  kestrow::engine::UserFolders folders;
  std::unique_ptr<TKestrowMainForm> form;
};

TEST_F(WinMainFormTest, TheMainWindowShowsItsTextsAndHints) {
  TKestrowMainForm& f = Open();
  ASSERT_NE(f.Window(), nullptr);
  ASSERT_FALSE(f.IsSecondCopy());
  wchar_t className[64] = {};
  GetClassNameW(f.Window(), className, 64);
  EXPECT_STREQ(className, L"TKestrowMainForm");
  EXPECT_EQ(GetWindowLongPtrW(f.Window(), GWLP_USERDATA), reinterpret_cast<LONG_PTR>(f.Window()))
      << "the window carries the mark of the running copy";
  EXPECT_EQ(TextOf(f.Window()), L"Kestrow  Ver 1.4");
  RECT client;
  GetClientRect(f.Window(), &client);
  // The client area is 419 by 261 at 96 DPI, and the exit button's right edge must fall between
  // 400 and 419.
  EXPECT_EQ(client.right, 419);
  EXPECT_EQ(client.bottom, 261);
  RECT exit;
  GetWindowRect(Item(IDC_EXIT_BUTTON), &exit);
  MapWindowPoints(nullptr, f.Window(), reinterpret_cast<POINT*>(&exit), 2);
  EXPECT_LE(exit.right, 419) << "the last button stays inside the window";
  EXPECT_GE(exit.right, 400);
  const LONG_PTR style = GetWindowLongPtrW(f.Window(), GWL_STYLE);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  struct Control {
    int id;
    const char* text;
    const char* hint;
  };
  // An empty hint means the control has no tooltip text.
  for (const Control& c : {
           Control{IDC_CACHE_FOLDER_BUTTON, KT_BROWSE_BUTTON, KT_BROWSE_BUTTON_HINT},
           Control{IDC_CACHE_FOLDER_LABEL, KT_CACHE_FOLDER_LABEL, ""},
           Control{IDC_COPY_FOLDER_LABEL, KT_COPY_FOLDER_LABEL, ""},
           Control{IDC_SCAN_TIME_LABEL, KT_SCAN_TIME_LABEL, ""},
           Control{IDC_EXTEND_NAME_LABEL, KT_EXTEND_NAME_LABEL, ""},
           Control{IDC_SIZE_LABEL, KT_SIZE_LABEL, ""},
           Control{IDC_OK_BUTTON, KT_OK_BUTTON, KT_OK_BUTTON_HINT},
           Control{IDC_CANCEL_BUTTON, KT_CANCEL_BUTTON, KT_CANCEL_BUTTON_HINT},
           Control{IDC_EXIT_BUTTON, KT_EXIT_BUTTON, KT_EXIT_BUTTON_HINT},
           Control{IDC_KARA_LABEL, "～", ""},
           Control{IDC_KB_LABEL, "KB", ""},
           Control{IDC_ICON_START_CHECK_BOX, KT_ICON_START_CHECK_BOX, KT_ICON_START_CHECK_BOX_HINT},
           Control{IDC_START_BUTTON, "開  始", KT_START_BUTTON_HINT},
           Control{IDC_SEC_LABEL, "秒", ""},
           Control{IDC_STOP_BUTTON, "停  止", KT_STOP_BUTTON_HINT},
           Control{IDC_PIC_SIZE_BUTTON, KT_PIC_SIZE_BUTTON, KT_PIC_SIZE_BUTTON_HINT},
           Control{IDC_EXTEND_NAME_EDIT, "", KT_EXTEND_NAME_EDIT_HINT},
       }) {
    EXPECT_EQ(TextOf(Item(c.id)), Wide(c.text)) << c.id;
    EXPECT_EQ(f.HintOf(Item(c.id)), Wide(c.hint)) << c.id;
  }
  EXPECT_EQ(f.StatusText(), Wide(KT_STATUS_NOT_STARTED));
  EXPECT_EQ(f.TrayIcon().Hint(), Wide(KT_TRAY_NOT_STARTED));
  EXPECT_NE(f.HintOf(Item(IDC_STATUS_BAR)).find(L"Kestrow"), std::wstring::npos);
  EXPECT_TRUE(f.TrayIcon().Active());
  EXPECT_EQ(f.TrayIcon().Icon(), f.IdleIcon());
  EXPECT_NE(f.IdleIcon(), f.CopyIcon());
  EXPECT_TRUE(IsWindowEnabled(Item(IDC_START_BUTTON)));
  EXPECT_FALSE(IsWindowEnabled(Item(IDC_STOP_BUTTON)));
  // While the window is shown, "open" in the tray menu is greyed out.
  EXPECT_EQ(GetMenuState(f.TrayMenu(), IDM_OPEN_MENU_ITEM, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  wchar_t item[64] = {};
  GetMenuStringW(f.TrayMenu(), IDM_EXIT_MENU_ITEM, item, 64, MF_BYCOMMAND);
  EXPECT_EQ(std::wstring(item), Wide(KT_EXIT_MENU_ITEM));
  int low = 0, high = 0;
  // UDM_GETRANGE32 writes the bounds through the two pointers: here 5 to 300.
  SendMessageW(Item(IDC_SCAN_TIME_UP_DOWN), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low),
               reinterpret_cast<LPARAM>(&high));
  EXPECT_EQ(low, 5);
  EXPECT_EQ(high, 300);
}

TEST_F(WinMainFormTest, FocusFollowsTheSettingsThenTheButtons) {
  TKestrowMainForm& f = OpenShown();
  const std::vector<int> order = {
      IDC_CACHE_FOLDER_EDIT,    IDC_CACHE_FOLDER_BUTTON,      IDC_COPY_FOLDER_EDIT,
      IDC_COPY_FOLDER_BUTTON,   IDC_EXTEND_NAME_EDIT,         IDC_EXTEND_ALL_CHECK_BOX,
      IDC_MIN_SIZE_EDIT,        IDC_MAX_SIZE_EDIT,            IDC_PIC_SIZE_BUTTON,
      IDC_SCAN_TIME_EDIT,       IDC_ICON_START_CHECK_BOX,     IDC_OLD_CACHE_COPY_CHECK_BOX,
      IDC_NEW_OVER_WRITE_CHECK_BOX, IDC_START_BUTTON,         IDC_OK_BUTTON,
      IDC_CANCEL_BUTTON,        IDC_EXIT_BUTTON};  // Stop is disabled and so skipped
  // GetNextDlgTabItem walks the tab stops from the first edit box. The disabled Stop button is
  // skipped, so enabling it at start would break the expected order.
  HWND at = Item(order.front());
  for (std::size_t i = 1; i < order.size(); ++i) {
    at = GetNextDlgTabItem(f.Window(), at, FALSE);
    EXPECT_EQ(GetDlgCtrlID(at), order[i]) << "after " << order[i - 1];
  }
}

TEST_F(WinMainFormTest, ThePictureSizeDialogShowsItsTexts) {
  TKestrowMainForm& f = Open();
  EXPECT_EQ(TextOf(f.PicSizeWindow()), Wide(KT_PIC_SIZE_CAPTION));
  RECT client;
  GetClientRect(f.PicSizeWindow(), &client);
  // Wider only where the font at hand needs more for the check box's text than the face the
  // window was drawn with.
  EXPECT_GE(client.right, 307);
  // The width is only a lower bound, since it grows with the font, while the height is exact. The
  // dialog starts hidden and is owned by the main window.
  EXPECT_EQ(client.bottom, 83);
  EXPECT_FALSE(IsWindowVisible(f.PicSizeWindow()));
  EXPECT_EQ(GetWindow(f.PicSizeWindow(), GW_OWNER), f.Window());
  HWND check = GetDlgItem(f.PicSizeWindow(), IDC_PIC_SIZE_CHECK_BOX);
  EXPECT_EQ(TextOf(check), Wide(KT_PIC_SIZE_CHECK_BOX));
  EXPECT_EQ(f.HintOf(check), Wide(KT_PIC_SIZE_CHECK_BOX_HINT));
  EXPECT_EQ(TextOf(GetDlgItem(f.PicSizeWindow(), IDC_HEIGHT_PIC_LABEL)), L"ピクセル");
}

TEST_F(WinMainFormTest, ShowingFillsTheBoxesAndApplySavesThem) {
  TKestrowMainForm& f = OpenShown();
  EXPECT_EQ(TextOf(Item(IDC_EXTEND_NAME_EDIT)), L"htm,jpg,gif");
  EXPECT_EQ(TextOf(Item(IDC_SCAN_TIME_EDIT)), L"60");
  EXPECT_EQ(TextOf(GetDlgItem(f.PicSizeWindow(), IDC_WIDTH_MAX_SIZE_EDIT)), L"2000");
  // On apply, "abc" is not a number, so MinSize keeps 1 and its box is rewritten to "1". The
  // full-width "１２x" is rejected, so the width stays 2000. The full-width "３０" is accepted as 30.
  SetWindowTextW(Item(IDC_MIN_SIZE_EDIT), L"abc");
  SetWindowTextW(GetDlgItem(f.PicSizeWindow(), IDC_WIDTH_MAX_SIZE_EDIT), L"１２x");
  SetWindowTextW(GetDlgItem(f.PicSizeWindow(), IDC_HEIGHT_MAX_SIZE_EDIT), L"３０");
  SetWindowTextW(Item(IDC_CACHE_FOLDER_EDIT), L" C:\\cache\t");
  // CheckDlgButton sends no notification, so the click is sent after it to reach the handler that
  // disables the extensions box.
  CheckDlgButton(f.Window(), IDC_EXTEND_ALL_CHECK_BOX, BST_CHECKED);
  Click(IDC_EXTEND_ALL_CHECK_BOX);
  EXPECT_FALSE(IsWindowEnabled(Item(IDC_EXTEND_NAME_EDIT)));
  Click(IDC_OK_BUTTON);
  EXPECT_EQ(f.Settings().MinSize, 1);
  EXPECT_EQ(f.Settings().CacheFolder, "C:\\cache");
  EXPECT_TRUE(f.Settings().ExtendAll);
  EXPECT_EQ(TextOf(Item(IDC_MIN_SIZE_EDIT)), L"1") << "the box shows the number stored";
  EXPECT_EQ(TextOf(GetDlgItem(f.PicSizeWindow(), IDC_WIDTH_MAX_SIZE_EDIT)), L"2000");
  EXPECT_EQ(TextOf(GetDlgItem(f.PicSizeWindow(), IDC_HEIGHT_MAX_SIZE_EDIT)), L"30");
  EXPECT_EQ(f.Settings().MaxHeight, 30);
  // The cache folder is stored trimmed, but its box is left exactly as typed.
  EXPECT_EQ(TextOf(Item(IDC_CACHE_FOLDER_EDIT)), L" C:\\cache\t") << "a folder stays as typed";
}

TEST_F(WinMainFormTest, TheFolderButtonsBrowseFromTheEditBoxIntoIt) {
  struct FolderButton {
    int button;
    int edit;
    const char* prompt;
  };
  TKestrowMainForm& f = OpenShown();
  const kestrow::test::TempDir folders;
  // The last part of the path after the final backslash, which the browse dialog should show
  // selected when it opens.
  const std::string startName = folders.Path().substr(folders.Path().rfind('\\') + 1);
  const std::string chosen = folders.Path() + "\\選んだ";
  kestrow::test::MakeFolder(chosen);
  POINT clientOrigin = {0, 0};
  ClientToScreen(f.Window(), &clientOrigin);
  for (const FolderButton& b : {FolderButton{IDC_CACHE_FOLDER_BUTTON, IDC_CACHE_FOLDER_EDIT,
                                             KT_CACHE_FOLDER_PROMPT},
                                FolderButton{IDC_COPY_FOLDER_BUTTON, IDC_COPY_FOLDER_EDIT,
                                             KT_COPY_FOLDER_PROMPT}}) {
    SetWindowTextW(Item(b.edit), Wide(folders.Path()).c_str());
    // Checks that the dialog opens at the main window's client origin with the right prompt and
    // font, then selects the chosen folder. The BrowserDriver then answers with Cancel or OK.
    const auto selectChosen = [&](const kestrow::test::BrowserDialog& dialog) {
      EXPECT_EQ(dialog.Instruction(), Wide(b.prompt)) << b.button;
      EXPECT_EQ(dialog.Rect().left, clientOrigin.x) << b.button;
      EXPECT_EQ(dialog.Rect().top, clientOrigin.y) << b.button;
      EXPECT_EQ(dialog.SelectedName(), Wide(startName)) << "opens on the box's folder";
      EXPECT_EQ(kestrow::win::Utf8(dialog.StatusText()), "") << b.button;
      for (HWND child = GetWindow(dialog.Window(), GW_CHILD); child != nullptr;
           child = GetWindow(child, GW_HWNDNEXT))
        EXPECT_EQ(FontOf(child), f.Font()) << "the program's Japanese face";
      dialog.Select(chosen);
    };
    {
      const kestrow::test::BrowserDriver cancel(f.Window(), selectChosen, IDCANCEL);
      Click(b.button);
      EXPECT_TRUE(cancel.Seen()) << b.button;
    }
    // Cancel leaves the box as it was; OK writes the chosen path, moves the focus to the box and
    // leaves the main window enabled again after the modal dialog.
    EXPECT_EQ(TextOf(Item(b.edit)), Wide(folders.Path())) << "Cancel keeps the box's text";
    {
      const kestrow::test::BrowserDriver ok(f.Window(), selectChosen, IDOK);
      Click(b.button);
      EXPECT_TRUE(ok.Seen()) << b.button;
    }
    EXPECT_EQ(TextOf(Item(b.edit)), Wide(chosen)) << b.button;
    EXPECT_EQ(GetFocus(), Item(b.edit)) << b.button;
    EXPECT_TRUE(IsWindowEnabled(f.Window()));
  }
}

TEST_F(WinMainFormTest, StartAndStopSwitchTheButtonsAndTexts) {
  TKestrowMainForm& f = OpenShown();
  Click(IDC_START_BUTTON);
  EXPECT_TRUE(f.State().Running);
  EXPECT_FALSE(IsWindowEnabled(Item(IDC_START_BUTTON)));
  EXPECT_TRUE(IsWindowEnabled(Item(IDC_STOP_BUTTON)));
  Click(IDC_STOP_BUTTON);
  EXPECT_FALSE(f.State().Running);
  EXPECT_TRUE(IsWindowEnabled(Item(IDC_START_BUTTON)));
  EXPECT_EQ(f.StatusText(), Wide(KT_STATUS_STOPPED));
  EXPECT_EQ(f.TrayIcon().Hint(), Wide(KT_TRAY_STOPPED));
}

TEST_F(WinMainFormTest, TheExitQuestionDefaultsToNoAndYesEnds) {
  TKestrowMainForm& f = OpenShown();
  {
    // Scoped so that this answer is unhooked before the next one is made.
    const MessageBoxAnswer answer(IDNO);
    Click(IDC_EXIT_BUTTON);
    ASSERT_TRUE(answer.seen);
    EXPECT_EQ(answer.caption, Wide(KT_EXIT_QUESTION_CAPTION));
    EXPECT_EQ(answer.text, Wide(KT_EXIT_QUESTION));
    EXPECT_EQ(answer.defaultButton, IDNO);
    EXPECT_EQ(answer.icon, LoadIconW(nullptr, IDI_QUESTION));
  }
  EXPECT_TRUE(IsWindow(f.Window())) << "No keeps the program";
  const MessageBoxAnswer answer(IDYES);
  // The tray menu's exit arrives as WM_COMMAND with a zero notification code and no control
  // handle, and it asks the same question. Yes destroys the window and drops the tray icon.
  SendMessageW(f.Window(), WM_COMMAND, MAKEWPARAM(IDM_EXIT_MENU_ITEM, 0), 0);
  EXPECT_TRUE(answer.seen);
  EXPECT_FALSE(IsWindow(f.Window())) << "Yes ends the program";
  EXPECT_FALSE(f.TrayIcon().Active());
}

TEST_F(WinMainFormTest, TheCloseBoxGoesToTheTrayAndAPlainCloseEnds) {
  TKestrowMainForm& f = OpenShown();
  // The close box only hides and minimises the window, which then leaves "open" in the tray menu
  // enabled. IDM_OPEN_MENU_ITEM restores it.
  SendMessageW(f.Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(IsWindow(f.Window()));
  EXPECT_FALSE(IsWindowVisible(f.Window()));
  EXPECT_TRUE(IsIconic(f.Window()));
  EXPECT_EQ(GetMenuState(f.TrayMenu(), IDM_OPEN_MENU_ITEM, MF_BYCOMMAND) & MF_GRAYED, 0u);
  SendMessageW(f.Window(), WM_COMMAND, MAKEWPARAM(IDM_OPEN_MENU_ITEM, 0), 0);
  EXPECT_TRUE(IsWindowVisible(f.Window()));
  EXPECT_FALSE(IsIconic(f.Window()));
  EXPECT_EQ(GetMenuState(f.TrayMenu(), IDM_OPEN_MENU_ITEM, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  // A size command leaves the window shown; only WM_CLOSE itself destroys it.
  SendMessageW(f.Window(), WM_SYSCOMMAND, SC_SIZE, 0);
  EXPECT_TRUE(IsWindowVisible(f.Window()));
  SendMessageW(f.Window(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(f.Window()));
}

// A log-off another program refused (WM_ENDSESSION with FALSE) ends nothing; one that goes ahead
// ends the program.
TEST_F(WinMainFormTest, OnlyTheSessionsRealEndEndsTheProgram) {
  TKestrowMainForm& f = OpenShown();
  // The query answers TRUE, agreeing to the end, but nothing ends until WM_ENDSESSION arrives with
  // TRUE.
  EXPECT_EQ(SendMessageW(f.Window(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  EXPECT_TRUE(IsWindow(f.Window()));
  SendMessageW(f.Window(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  EXPECT_TRUE(IsWindow(f.Window())) << "the log-off was refused";
  SendMessageW(f.Window(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_FALSE(IsWindow(f.Window()));
}

TEST_F(WinMainFormTest, ASecondWindowOfTheSameNameIsTurnedAway) {
  TKestrowMainForm& first = OpenShown();
  // Built while the first window exists, it marks itself as the second copy, stays hidden and adds
  // no tray icon.
  TKestrowMainForm second(GetModuleHandleW(nullptr),
                          kestrow::shell::MainFormServices{
                              [this]() -> kestrow::platform::Registry& { return registry; },
                              {}, *files, clock, {}, {}});
  EXPECT_FALSE(first.IsSecondCopy());
  EXPECT_TRUE(second.IsSecondCopy());
  EXPECT_FALSE(IsWindowVisible(second.Window()));
  EXPECT_FALSE(second.TrayIcon().Active());
}

TEST_F(WinMainFormTest, IconStartArmsTheAutoStart) {
  // With IconStart "1" in the store, construction alone arms the start timer at 10.
  registry = kestrow::test::MemoryRegistry(kestrow::test::SystemHive(
      {kestrow::test::TextValue("Version", "1.4"), kestrow::test::TextValue("IconStart", "1")}));
  Open();
  EXPECT_TRUE(form->StartTimer().Enabled());
  EXPECT_EQ(form->StartTimer().Interval(), 10u);
}

TEST_F(WinMainFormTest, TheFirstShowFollowsTheStartCommand) {
  struct Start {
    int command;
    bool minimised;
    bool maximised;
  };
  for (const Start& start : {Start{SW_SHOWNORMAL, false, false},
                             Start{SW_SHOWDEFAULT, false, false},
                             Start{SW_SHOWMINNOACTIVE, true, false},
                             Start{SW_SHOWMAXIMIZED, false, true}}) {
    // Clears any activation left from before, so the minimised case cannot pass because of an old
    // active window.
    SetActiveWindow(nullptr);
    Open().Show(start.command);
    DrainMessages();
    EXPECT_TRUE(IsWindowVisible(form->Window())) << start.command;
    EXPECT_EQ(IsIconic(form->Window()) != FALSE, start.minimised) << start.command;
    EXPECT_EQ(IsZoomed(form->Window()) != FALSE, start.maximised) << start.command;
    if (start.minimised) {
      EXPECT_NE(GetActiveWindow(), form->Window()) << "a minimised start takes no focus";
      // Minimised by the start command is not the same as being in the tray, so "open" stays
      // greyed. SC_RESTORE brings the window back.
      EXPECT_EQ(GetMenuState(form->TrayMenu(), IDM_OPEN_MENU_ITEM, MF_BYCOMMAND) & MF_GRAYED,
                MF_GRAYED) << "minimised, not in the tray";
      SendMessageW(form->Window(), WM_SYSCOMMAND, SC_RESTORE, 0);
      EXPECT_FALSE(IsIconic(form->Window()));
    }
    EXPECT_EQ(TextOf(Item(IDC_SCAN_TIME_EDIT)), L"60") << start.command;
    // Each start command gets a fresh form; one left open would make the next a second copy.
    form.reset();
    DrainMessages();
  }
}

TEST_F(WinMainFormTest, AMinimisedStartWithIconStartRunsTheLoadedSettingsFromTheTray) {
  const kestrow::test::TempDir cache, copy;
  registry = kestrow::test::MemoryRegistry(kestrow::test::SystemHive(
      {kestrow::test::TextValue("Version", "1.4"), kestrow::test::TextValue("IconStart", "1"),
       kestrow::test::TextValue("ScanTime", "7"), kestrow::test::TextValue("ExtendName", "png"),
       kestrow::test::TextValue("CacheFolder", cache.Path()),
       kestrow::test::TextValue("CopyFolder", copy.Path())}));
  TKestrowMainForm& f = Open();
  f.Show(SW_SHOWMINNOACTIVE);
  // The start timer fires inside PumpUntil's loop and starts the run. The timer is then disabled,
  // the settings come from the store, the apply commits them, and the window goes to the tray.
  ASSERT_TRUE(PumpUntil([&] { return f.State().Running; })) << "the auto start never came";
  EXPECT_FALSE(f.StartTimer().Enabled());
  EXPECT_EQ(f.Settings().ScanTime, 7);
  EXPECT_EQ(f.Settings().ExtendName, "png");
  EXPECT_EQ(f.Settings().CacheFolder, cache.Path());
  EXPECT_GT(registry.commits, 0) << "the auto start's apply saves the settings";
  EXPECT_FALSE(IsWindowVisible(f.Window())) << "gone to the tray";
  EXPECT_EQ(GetMenuState(f.TrayMenu(), IDM_OPEN_MENU_ITEM, MF_BYCOMMAND) & MF_GRAYED, 0u);
  SendMessageW(f.Window(), WM_COMMAND, MAKEWPARAM(IDM_OPEN_MENU_ITEM, 0), 0);
  EXPECT_TRUE(IsWindowVisible(f.Window()));
  EXPECT_FALSE(IsIconic(f.Window()));
  EXPECT_EQ(TextOf(Item(IDC_SCAN_TIME_EDIT)), L"7");
  EXPECT_EQ(TextOf(Item(IDC_EXTEND_NAME_EDIT)), L"png");
  // Stops the run before TearDown destroys the form.
  Click(IDC_STOP_BUTTON);
}

TEST(WinTimerTest, AnIntervalOfZeroNeverTicks) {
  // A message-only window is enough for the timer to belong to.
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr,
                                nullptr);
  // With an interval of 0, enabling does not arm the timer; setting a nonzero interval arms it
  // while enabled, and disabling disarms it.
  kestrow::win::WinTimer timer(window, 7, 0);
  timer.SetEnabled(true);
  EXPECT_FALSE(timer.IsArmed());
  timer.SetInterval(5);
  EXPECT_TRUE(timer.IsArmed());
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.IsArmed());
  DestroyWindow(window);
}

}  // namespace

// A program started at logon may come before the taskbar: the icon is asked for again on the retry
// timer until the tray takes it, and then no more.
TEST_F(WinMainFormTest, TheTrayIconIsAddedOnceTheTrayIsThere) {
  tray.ready = false;
  TKestrowMainForm& f = Open();
  EXPECT_TRUE(f.TrayIcon().Active());
  EXPECT_FALSE(f.TrayIcon().Shown());
  EXPECT_TRUE(f.TrayIcon().RetryArmed());

  // The retry tick is sent directly instead of waiting for the timer.
  SendMessageW(f.Window(), WM_TIMER, kestrow::win::kTrayRetryTimerId, 0);
  EXPECT_FALSE(f.TrayIcon().Shown()) << "still no tray";
  EXPECT_TRUE(f.TrayIcon().RetryArmed());

  tray.ready = true;
  SendMessageW(f.Window(), WM_TIMER, kestrow::win::kTrayRetryTimerId, 0);
  EXPECT_TRUE(tray.holds);
  EXPECT_EQ(tray.icon, f.IdleIcon());
  EXPECT_TRUE(f.TrayIcon().Shown());
  EXPECT_FALSE(f.TrayIcon().RetryArmed());
  // KillTimer fails because the form has already killed the retry timer once the add succeeded.
  EXPECT_FALSE(KillTimer(f.Window(), kestrow::win::kTrayRetryTimerId)) << "the timer is gone";

  // A tick still in the queue after the icon is added must send nothing to the tray.
  const std::size_t sent = tray.messages.size();
  SendMessageW(f.Window(), WM_TIMER, kestrow::win::kTrayRetryTimerId, 0);
  EXPECT_EQ(tray.messages.size(), sent) << "a late tick asks nothing";
}

// Explorer made the taskbar anew and lost every icon: the window hears "TaskbarCreated" and adds
// its icon again, with the picture it shows now.
TEST_F(WinMainFormTest, ATaskbarMadeAnewGetsTheIconAgain) {
  TKestrowMainForm& f = Open();
  ASSERT_TRUE(tray.holds);
  // Makes the tray forget the icon, as a newly made taskbar would.
  tray.holds = false;
  tray.icon = nullptr;

  // The registered message identifier is the same for every caller of RegisterWindowMessageW with
  // this string, so the form recognises it.
  SendMessageW(f.Window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(tray.holds);
  EXPECT_EQ(tray.icon, f.IdleIcon());
  EXPECT_EQ(tray.messages.back(), static_cast<DWORD>(NIM_ADD));
  EXPECT_TRUE(f.TrayIcon().Shown());
}

// A tray that lost the icon without saying so gets it again at the next change of picture or hint.
TEST_F(WinMainFormTest, AnIconTheTrayLostIsAddedAgainWhenItChanges) {
  TKestrowMainForm& f = OpenShown();
  Click(IDC_START_BUTTON);
  // The change of picture at Stop tries NIM_MODIFY, which fails while nothing is held. holds
  // becomes true again only through NIM_ADD, so the form must add the icon again.
  tray.holds = false;
  Click(IDC_STOP_BUTTON);
  EXPECT_TRUE(tray.holds);
  EXPECT_TRUE(f.TrayIcon().Shown());
}

// The faces tried in order, then any Japanese face installed, never a vertical one.
TEST(PickJapaneseFaceTest, TakesThePreferredFaceInstalledElseAnyJapaneseOne) {
  using kestrow::win::PickJapaneseFace;
  const std::vector<std::wstring> preferred = {L"ＭＳ Ｐゴシック", L"Yu Gothic UI", L"Meiryo UI"};
  // The order of the preferred list decides, not the order installed: Yu Gothic UI beats Meiryo
  // UI. The '@' vertical face is passed over for its plain twin. With nothing installed, the first
  // preferred name is returned.
  EXPECT_EQ(PickJapaneseFace(preferred, {L"Meiryo UI", L"Yu Gothic UI"}), L"Yu Gothic UI");
  EXPECT_EQ(PickJapaneseFace(preferred, {L"Arial", L"ＭＳ Ｐゴシック"}), L"ＭＳ Ｐゴシック");
  EXPECT_EQ(PickJapaneseFace(preferred, {L"@Noto Sans CJK JP", L"Noto Sans CJK JP"}),
            L"Noto Sans CJK JP");
  EXPECT_EQ(PickJapaneseFace(preferred, {}), L"ＭＳ Ｐゴシック") << "left to the font mapper";
}

LOGFONTW Described(HFONT font) {
  // Zero-filled, so a failed GetObjectW leaves all fields at zero.
  LOGFONTW described = {};
  GetObjectW(font, sizeof described, &described);
  return described;
}

// Whatever the system's locale, the windows, their controls and their tooltips take a face with
// Japanese glyphs, made with the Japanese character set, 12 pixels high at 96 DPI.
TEST_F(WinMainFormTest, EveryControlTakesTheJapaneseFont) {
  TKestrowMainForm& f = Open();
  const LOGFONTW font = Described(f.Font());
  EXPECT_EQ(font.lfCharSet, SHIFTJIS_CHARSET);
  // A negative lfHeight gives the character height in pixels, here 12 at 96 DPI.
  EXPECT_EQ(font.lfHeight, -12);
  EXPECT_EQ(std::wstring(font.lfFaceName),
            kestrow::win::PickJapaneseFace(kestrow::win::PreferredJapaneseFaces(),
                                           kestrow::win::InstalledJapaneseFaces()));
  EXPECT_EQ(Described(f.PicSizeFont()).lfHeight, -12) << "both windows at 96 DPI";
  for (const auto& [window, windowFont] :
       {std::pair{f.Window(), f.Font()}, std::pair{f.PicSizeWindow(), f.PicSizeFont()}})
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      // The up-down control shows no text, so its font is not checked.
      if (GetDlgCtrlID(child) != IDC_SCAN_TIME_UP_DOWN) {  // arrows without text
        EXPECT_EQ(FontOf(child), windowFont) << GetDlgCtrlID(child);
      }
    }
}

// Where `control` is in the client area of `window`.
RECT PlaceIn(HWND window, HWND control) {
  RECT place;
  GetWindowRect(control, &place);
  // Treating the RECT as two POINTs converts both corners from the screen to the window's client
  // area.
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

// What `control`'s text takes on one line in its font.
RECT TextExtent(HWND control) {
  const std::wstring text = TextOf(control);
  const HDC dc = GetDC(control);
  const HGDIOBJ previous = SelectObject(dc, FontOf(control));
  RECT needed = {0, 0, 0, 0};
  // DT_CALCRECT only measures, in the control's own font, without drawing; the old font is
  // selected back before the DC is released.
  DrawTextW(dc, text.c_str(), -1, &needed, DT_CALCRECT | DT_SINGLELINE);
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
  return needed;
}

// What each label, check box and button needs for its text in the window's font, against the
// width it has: no text is cut at a control's edge.
void ExpectTextsFit(HWND window) {
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t className[32] = {};
    GetClassNameW(child, className, 32);
    const std::wstring text = TextOf(child);
    // Only labels, check boxes and buttons that have text are checked; edit boxes and empty
    // controls are skipped.
    if (text.empty() || (lstrcmpiW(className, L"Button") != 0 && lstrcmpiW(className, L"Static") != 0))
      continue;
    RECT client;
    GetClientRect(window, &client);
    EXPECT_LE(PlaceIn(window, child).right, client.right) << "control " << GetDlgCtrlID(child);
    const RECT needed = TextExtent(child);
    const LONG_PTR kind = GetWindowLongPtrW(child, GWL_STYLE) & BS_TYPEMASK;
    const bool isButton = lstrcmpiW(className, L"Button") == 0;
    // A check box's box and the gap after it; a push button's edges.
    const int around = !isButton ? 0
                       : kind == BS_AUTOCHECKBOX ? GetSystemMetrics(SM_CXMENUCHECK) + 3
                                                 : 6;
    RECT place;
    GetClientRect(child, &place);
    EXPECT_LE(needed.right + around, place.right) << "control " << GetDlgCtrlID(child);
    EXPECT_LE(needed.bottom, place.bottom) << "control " << GetDlgCtrlID(child);
  }
}

TEST_F(WinMainFormTest, EveryTextFitsItsControl) {
  TKestrowMainForm& f = Open();
  ExpectTextsFit(f.Window());
  ExpectTextsFit(f.PicSizeWindow());
}

// A move to a monitor of 144 DPI: the window moved grows by half, its font with it, its controls
// keep their places in proportion, and every text still fits; the other window stays as it was
// until it moves too.
TEST_F(WinMainFormTest, ADpiChangeLaysOutTheWindowThatMoved) {
  TKestrowMainForm& f = Open();
  // Sends WM_DPICHANGED for 144 DPI with a suggested rectangle, then checks that the window moved
  // to where it was told.
  const auto moveTo144 = [](HWND window) {
    RECT frame;
    GetWindowRect(window, &frame);
    RECT suggested = {frame.left + 10, frame.top, frame.left + 700, frame.top + 500};
    constexpr UINT kDpiChanged = 0x02E0;
    SendMessageW(window, kDpiChanged, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.left, suggested.left) << "where the system suggests";
  };
  moveTo144(f.Window());
  RECT client;
  GetClientRect(f.Window(), &client);
  // Everything scales by 144/96, so the 400 bound becomes 600 and the font height of -12 becomes
  // -18.
  EXPECT_EQ(client.right, MulDiv(419, 144, 96));
  EXPECT_EQ(client.bottom, MulDiv(261, 144, 96));
  EXPECT_EQ(Described(f.Font()).lfHeight, -18);
  EXPECT_EQ(FontOf(Item(IDC_EXIT_BUTTON)), f.Font());
  RECT exit;
  GetWindowRect(Item(IDC_EXIT_BUTTON), &exit);
  MapWindowPoints(nullptr, f.Window(), reinterpret_cast<POINT*>(&exit), 2);
  EXPECT_LE(exit.right, MulDiv(419, 144, 96));
  EXPECT_GE(exit.right, MulDiv(400, 144, 96));
  ExpectTextsFit(f.Window());
  GetClientRect(f.PicSizeWindow(), &client);
  // Only the window that got the message is laid out again; the dialog stays at 96 DPI until it is
  // sent its own message.
  EXPECT_EQ(client.bottom, 83) << "the dialog has not moved";

  moveTo144(f.PicSizeWindow());
  GetClientRect(f.PicSizeWindow(), &client);
  EXPECT_GE(client.right, MulDiv(307, 144, 96));
  EXPECT_EQ(client.bottom, MulDiv(83, 144, 96));
  EXPECT_EQ(Described(f.PicSizeFont()).lfHeight, -18);
  EXPECT_EQ(FontOf(GetDlgItem(f.PicSizeWindow(), IDC_PIC_SIZE_CHECK_BOX)), f.PicSizeFont());
  ExpectTextsFit(f.PicSizeWindow());
}

// The 秒 label reads with the spin box before it: closer to its arrows than to the check box after
// it, with a clear gap before that box, at each DPI.
TEST_F(WinMainFormTest, TheSecondsLabelSitsBesideItsSpinBox) {
  TKestrowMainForm& f = Open();
  for (const UINT dpi : {96u, 120u, 144u}) {
    RECT frame;
    GetWindowRect(f.Window(), &frame);
    constexpr UINT kDpiChanged = 0x02E0;
    // Passing the current frame as the suggestion keeps the window in place while only the DPI
    // changes.
    SendMessageW(f.Window(), kDpiChanged, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&frame));
    const RECT arrows = PlaceIn(f.Window(), Item(IDC_SCAN_TIME_UP_DOWN));
    const RECT label = PlaceIn(f.Window(), Item(IDC_SEC_LABEL));
    const RECT check = PlaceIn(f.Window(), Item(IDC_ICON_START_CHECK_BOX));
    // Measured from the label's text end, not from its box edge, so spare width in the label does
    // not count as a gap.
    const LONG textEnd = label.left + TextExtent(Item(IDC_SEC_LABEL)).right;
    const LONG afterArrows = label.left - arrows.right;
    const LONG beforeCheck = check.left - textEnd;
    EXPECT_GE(afterArrows, 0) << dpi;
    // The label must start at or after the arrows, closer to them than to the check box, with at
    // least a scaled 6 pixels before the check box.
    EXPECT_LT(afterArrows, beforeCheck) << dpi;
    EXPECT_GE(beforeCheck, kestrow::win::Scaled(6, dpi)) << dpi;
  }
}

// The list of caches found, looked at by a timer of this thread while it waits for the user, then
// cancelled.
struct ChoiceSeen {
  bool seen = false;
  std::vector<HFONT> fonts;
  RECT client = {};
  std::wstring firstRow;
};
// A plain timer callback gets no pointer to the test, so it reports through this global; the test
// resets it before each use.
ChoiceSeen choice_seen;

void CALLBACK LookAtChoiceAndCancel(HWND, UINT, UINT_PTR timer, DWORD) {
  // Looks for a standard dialog class with the list's caption; while none exists the callback
  // returns and the timer keeps ticking.
  const HWND dialog = FindWindowW(L"#32770", Wide(KT_FOUND_CACHES_CAPTION).c_str());
  if (dialog == nullptr) return;
  KillTimer(nullptr, timer);
  choice_seen.seen = true;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    choice_seen.fonts.push_back(FontOf(child));
  GetClientRect(dialog, &choice_seen.client);
  const HWND list = GetDlgItem(dialog, IDC_CHOOSE_LIST_BOX);
  // LB_GETTEXTLEN does not count the NUL, hence the +1; c_str() then trims the string to the text.
  std::wstring row(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, 0, 0)) + 1, L'\0');
  SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(row.data()));
  choice_seen.firstRow = row.c_str();
  // Posted, so the dialog closes from its own loop after the callback returns.
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

// The first showing offers the caches found; that list, like every window of the program, takes
// the Japanese face chosen, whatever the face its resource names, and is laid out at the DPI.
TEST_F(WinMainFormTest, TheListOfCachesFoundTakesTheWindowsFont) {
  kestrow::test::TempDir home;
  const std::string cache = home / ".cache/chromium/Default/Cache";
  std::filesystem::create_directories(cache + "/Cache_Data");
  // One cache folder with a single 100-byte entry below the fake home's .cache, which the first
  // showing finds and offers.
  kestrow::test::WriteFile(cache + "/Cache_Data/0123456789abcdef_0", std::string(100, 'a'));
  folders.CacheHome = home / ".cache";
  choice_seen = {};
  // Set before opening, since the list can come up modal inside OpenShown, where its own loop
  // still runs this thread's timers.
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, &LookAtChoiceAndCancel);
  TKestrowMainForm& f = OpenShown();
  ASSERT_TRUE(PumpUntil([] { return choice_seen.seen; }));
  KillTimer(nullptr, timer);
  // The row for every cache below the cache home comes first.
  EXPECT_EQ(choice_seen.firstRow.rfind(L"すべてのﾌﾞﾗｳｻﾞ (1個のｷｬｯｼｭ)", 0), 0u)
      << kestrow::win::Utf8(choice_seen.firstRow);
  // Four children: the prompt, the list and the two buttons, each expected to carry the main
  // window's font.
  ASSERT_EQ(choice_seen.fonts.size(), 4u) << "the prompt, the list and the two buttons";
  for (const HFONT font : choice_seen.fonts) EXPECT_EQ(font, f.Font());
  // The client size at 96 DPI is an exact 495 by 198.
  EXPECT_EQ(choice_seen.client.right, 495);
  EXPECT_EQ(choice_seen.client.bottom, 198);
}
