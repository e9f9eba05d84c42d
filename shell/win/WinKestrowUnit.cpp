// The Windows program's two windows: one window procedure each, dispatching to small handlers that
// forward to the shared logic.
#include "shell/win/WinKestrowUnit.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "shell/core/Texts.inc"
#include "shell/win/Resource.h"

namespace kestrow::win {

namespace {

using shell::CheckBox;
using shell::EditBox;

// The tray icon sends its mouse events to the main window as this message, with the mouse message
// in lParam; OnTrayNotify reads it from there.
constexpr UINT kTrayMessage = WM_APP + 1;
// Posted once the window is first in sight: what follows its first showing comes after it.
constexpr UINT kFirstShownMessage = WM_APP + 2;
// The tray icon's id within the main window; only one icon is added, so this single id is enough.
constexpr UINT kTrayIconId = 1;
// Each timer id is a separate Windows timer on the main window, and OnTimer dispatches on it.
// These three feed the shared logic's scan, start and access timers.
constexpr UINT_PTR kScanTimerId = 1;
constexpr UINT_PTR kStartTimerId = 2;
constexpr UINT_PTR kAccessTimerId = 3;
// How long a tip stays up once shown (TTDT_AUTOPOP), in milliseconds.
constexpr int kTooltipMilliseconds = 10000;
// The buffer HintOf hands the tooltip for a tip's text; a longer tip comes back cut to this size.
constexpr std::size_t kTextCapacity = 32768;
// The design width of the check box glyph plus its gap and focus frame. GrowToCheckBoxText scales
// it to the window's DPI before adding it to the text width.
constexpr int kCheckBoxGlyphPixels = 20;
// Sent when the window moves to a monitor of another DPI, or the DPI changes (Windows 8.1 on).
constexpr UINT kDpiChanged = 0x02E0;

// Where a shared EditBox lives: in the picture-size dialog when inPicSize is set, otherwise in the
// main window, under the control id `id`.
struct EditPlace {
  EditBox box;
  bool inPicSize;
  int id;
};
// Control, EditText, SetEditText and FocusEdit look boxes up here by a linear search. A box
// missing from this table gets a null window, so a new EditBox needs a row here.
constexpr std::array<EditPlace, 10> kEdits = {{
    {EditBox::CacheFolder, false, IDC_CACHE_FOLDER_EDIT},
    {EditBox::CopyFolder, false, IDC_COPY_FOLDER_EDIT},
    {EditBox::ExtendName, false, IDC_EXTEND_NAME_EDIT},
    {EditBox::MinSize, false, IDC_MIN_SIZE_EDIT},
    {EditBox::MaxSize, false, IDC_MAX_SIZE_EDIT},
    {EditBox::ScanTime, false, IDC_SCAN_TIME_EDIT},
    {EditBox::MinWidth, true, IDC_WIDTH_MIN_SIZE_EDIT},
    {EditBox::MaxWidth, true, IDC_WIDTH_MAX_SIZE_EDIT},
    {EditBox::MinHeight, true, IDC_HEIGHT_MIN_SIZE_EDIT},
    {EditBox::MaxHeight, true, IDC_HEIGHT_MAX_SIZE_EDIT},
}};

// The check-box counterpart of EditPlace, read by IsChecked and SetChecked.
struct CheckPlace {
  CheckBox box;
  bool inPicSize;
  int id;
};
// A CheckBox missing from this table reads as unchecked and ignores SetChecked.
constexpr std::array<CheckPlace, 5> kChecks = {{
    {CheckBox::ExtendAll, false, IDC_EXTEND_ALL_CHECK_BOX},
    {CheckBox::IconStart, false, IDC_ICON_START_CHECK_BOX},
    {CheckBox::OldCacheCopy, false, IDC_OLD_CACHE_COPY_CHECK_BOX},
    {CheckBox::NewOverWrite, false, IDC_NEW_OVER_WRITE_CHECK_BOX},
    {CheckBox::PicSize, true, IDC_PIC_SIZE_CHECK_BOX},
}};

// A control id and its tip as UTF-8 text; AddHint widens the text before handing it to the
// tooltip.
struct Hint {
  int id;
  const char* text;
};
// The main window's tips, added once by AddMainHints. Both browse buttons share one text.
constexpr Hint kMainHints[] = {
    {IDC_CACHE_FOLDER_EDIT, KT_CACHE_FOLDER_EDIT_HINT},
    {IDC_COPY_FOLDER_EDIT, KT_COPY_FOLDER_EDIT_HINT},
    {IDC_SCAN_TIME_EDIT, KT_SCAN_TIME_EDIT_HINT},
    {IDC_EXTEND_NAME_EDIT, KT_EXTEND_NAME_EDIT_HINT},
    {IDC_MIN_SIZE_EDIT, KT_MIN_SIZE_EDIT_HINT},
    {IDC_MAX_SIZE_EDIT, KT_MAX_SIZE_EDIT_HINT},
    {IDC_CACHE_FOLDER_BUTTON, KT_BROWSE_BUTTON_HINT},
    {IDC_COPY_FOLDER_BUTTON, KT_BROWSE_BUTTON_HINT},
    {IDC_OK_BUTTON, KT_OK_BUTTON_HINT},
    {IDC_CANCEL_BUTTON, KT_CANCEL_BUTTON_HINT},
    {IDC_EXIT_BUTTON, KT_EXIT_BUTTON_HINT},
    {IDC_ICON_START_CHECK_BOX, KT_ICON_START_CHECK_BOX_HINT},
    {IDC_START_BUTTON, KT_START_BUTTON_HINT},
    {IDC_OLD_CACHE_COPY_CHECK_BOX, KT_OLD_CACHE_COPY_CHECK_BOX_HINT},
    {IDC_EXTEND_ALL_CHECK_BOX, KT_EXTEND_ALL_CHECK_BOX_HINT},
    {IDC_NEW_OVER_WRITE_CHECK_BOX, KT_NEW_OVER_WRITE_CHECK_BOX_HINT},
    {IDC_STOP_BUTTON, KT_STOP_BUTTON_HINT},
    {IDC_PIC_SIZE_BUTTON, KT_PIC_SIZE_BUTTON_HINT},
};
// The picture-size dialog's tips, held by its own tooltip window so that HintOf can tell the two
// apart by the control's parent.
constexpr Hint kPicSizeHints[] = {
    {IDC_PIC_SIZE_CHECK_BOX, KT_PIC_SIZE_CHECK_BOX_HINT},
    {IDC_WIDTH_MIN_SIZE_EDIT, KT_WIDTH_MIN_SIZE_EDIT_HINT},
    {IDC_WIDTH_MAX_SIZE_EDIT, KT_WIDTH_MAX_SIZE_EDIT_HINT},
    {IDC_HEIGHT_MIN_SIZE_EDIT, KT_HEIGHT_MIN_SIZE_EDIT_HINT},
    {IDC_HEIGHT_MAX_SIZE_EDIT, KT_HEIGHT_MAX_SIZE_EDIT_HINT},
};

// Loads the 16 by 16 pixel image of an icon resource. With LR_SHARED the system owns the icon, so
// nothing here destroys it.
HICON LoadSmallIcon(HINSTANCE instance, int id) {
  return static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, LR_SHARED));
}

// The main window's class carries the name the guard claims and the program's icon.
void RegisterMainClass(HINSTANCE instance) {
  // Zeroed first, so every field not set below is empty.
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  // A dialog-based class: DefDlgProcW as its procedure and DLGWINDOWEXTRA bytes let
  // CreateDialogParamW create a dialog of this class, with MainProc as its dialog procedure.
  windowClass.lpfnWndProc = DefDlgProcW;
  windowClass.cbWndExtra = DLGWINDOWEXTRA;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_KESTROW));
  windowClass.hIconSm = LoadSmallIcon(instance, IDI_KESTROW);
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  // A system colour index plus one, as WNDCLASSEX takes it in place of a brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  // Registered under the same name as the guard's default name.
  windowClass.lpszClassName = L"TKestrowMainForm";
  RegisterClassExW(&windowClass);
}

// One tooltip window serves all the tips of one dialog; TTS_ALWAYSTIP shows tips even while the
// owner is not active.
HWND MakeTooltip(HWND owner) {
  HWND tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner,
                                 nullptr, nullptr, nullptr);
  // TTDT_AUTOPOP sets how long a tip stays up.
  SendMessageW(tooltip, TTM_SETDELAYTIME, TTDT_AUTOPOP, kTooltipMilliseconds);
  // Setting a width lets longer tips wrap onto several lines instead of making one wide line.
  SendMessageW(tooltip, TTM_SETMAXTIPWIDTH, 0, 400);
  return tooltip;
}

// Gives the window a client area of exactly the given size in pixels (the design's, scaled to the
// window's DPI), whatever the font's dialog units, and moves and sizes its controls in proportion,
// so that they keep the places the resource gives them relative to the whole window.
void SetClientSize(HWND window, int width, int height) {
  // The current client size is the base that the controls' places are scaled from.
  RECT client;
  GetClientRect(window, &client);
  // A client area of zero width or height would be a divisor of zero in MulDiv, so then the
  // controls stay where they are and only the window is sized.
  if (client.right > 0 && client.bottom > 0) {
    // Each direct child is scaled by the ratio of new to old client size. For example, with a
    // client of 400 by 300 going to 600 by 450, a control at left 40 and 100 wide moves to left 60
    // and becomes 150 wide.
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      RECT placed;
      GetWindowRect(child, &placed);
      // GetWindowRect gives screen coordinates; mapping both corners into the window's client
      // gives the place relative to the window.
      MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&placed), 2);
      // FALSE: no repaint per control; FitToDpi invalidates the windows once all sizes are set.
      MoveWindow(child, MulDiv(placed.left, width, client.right),
                 MulDiv(placed.top, height, client.bottom),
                 MulDiv(placed.right - placed.left, width, client.right),
                 MulDiv(placed.bottom - placed.top, height, client.bottom), FALSE);
    }
  }
  // The wanted client rectangle is grown by the frame and caption for the window's own styles, so
  // the outer size set below yields exactly width by height inside.
  RECT frame = {0, 0, width, height};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Declared ahead because GrowToCheckBoxText, defined before it, reads the box's text.
std::wstring WindowText(HWND window);

// The check box alone on a window's top row: where its text in the window's font is wider than
// the row (a face narrower than the one the window was drawn with is not there), the check box and
// the window grow by what it lacks, so that no character is cut.
void GrowToCheckBoxText(HWND window, int id, UINT dpi) {
  // The text is measured with the box's own font, selected into the box's device context, and the
  // old font is put back before the context is released.
  const HWND box = GetDlgItem(window, id);
  const std::wstring text = WindowText(box);
  const HDC dc = GetDC(box);
  const HGDIOBJ previous =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0)));
  RECT needed = {0, 0, 0, 0};
  // DT_CALCRECT only measures, drawing nothing; needed.right becomes the text's width on a single
  // line.
  DrawTextW(dc, text.c_str(), -1, &needed, DT_CALCRECT | DT_SINGLELINE);
  SelectObject(dc, previous);
  ReleaseDC(box, dc);
  // The box itself, the gap after it and the focus frame around the text.
  const int wanted = needed.right + Scaled(kCheckBoxGlyphPixels, dpi);
  RECT place;
  GetWindowRect(box, &place);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
  const int lacking = wanted - (place.right - place.left);
  // A box already wide enough leaves both the box and the window untouched.
  if (lacking <= 0) return;
  SetWindowPos(box, nullptr, 0, 0, wanted, place.bottom - place.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT frame;
  GetWindowRect(window, &frame);
  // The window's outer width grows by exactly what the box lacked, keeping the right margin that
  // the box had.
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left + lacking, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Centres on the primary work area, the screen minus the taskbar. Either query failing leaves the
// window where it is.
void CentreOnScreen(HWND window) {
  RECT placed;
  RECT work;
  if (!GetWindowRect(window, &placed) || !SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
    return;
  const int width = placed.right - placed.left;
  const int height = placed.bottom - placed.top;
  // For example, a work area from 0 to 1920 and a window 600 wide puts its left edge at 660.
  SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Returns the whole text of a window as UTF-16; an empty text gives an empty string.
std::wstring WindowText(HWND window) {
  // One extra character for the terminating null that GetWindowTextW always writes.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  // GetWindowTextW returns the count copied without the null, so the resize trims the string to
  // the text itself.
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The rows and texts of a list to choose from, and the row chosen.
struct ListChoice {
  // Filled by ChooseFromList and read by the dialog when it opens; Chosen is written back by
  // ChoiceProc when the user accepts.
  std::wstring Caption;
  std::wstring Prompt;
  std::vector<std::wstring> Rows;
  // LB_ERR stays when the dialog is cancelled, and also when accepted with no row selected.
  LRESULT Chosen = LB_ERR;
};

// Sets the texts, adds the rows in the given order and measures the widest row with the list's own
// font.
void FillChoiceDialog(HWND dialog, const ListChoice& choice) {
  SetWindowTextW(dialog, choice.Caption.c_str());
  SetDlgItemTextW(dialog, IDC_CHOOSE_LIST_PROMPT, choice.Prompt.c_str());
  const HWND list = GetDlgItem(dialog, IDC_CHOOSE_LIST_BOX);
  const HDC context = GetDC(list);
  const auto font = reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0));
  const HGDIOBJ previous = SelectObject(context, font);
  LONG widest = 0;
  for (const std::wstring& row : choice.Rows) {
    // LB_ADDSTRING keeps the given order only because the list is expected to be unsorted; the
    // index returned later is then the row's index in choice.Rows.
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
    SIZE extent{};
    GetTextExtentPoint32W(context, row.c_str(), static_cast<int>(row.size()), &extent);
    widest = std::max(widest, extent.cx);
  }
  SelectObject(context, previous);
  ReleaseDC(list, context);
  // Long paths scroll sideways rather than being cut.
  SendMessageW(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + 8), 0);
  // The first row starts selected, so OK alone chooses it; with no rows this selects nothing.
  SendMessageW(list, LB_SETCURSEL, 0, 0);
}

// The ListChoice pointer arrives with WM_INITDIALOG and is kept in DWLP_USER for the WM_COMMAND
// messages that follow.
INT_PTR CALLBACK ChoiceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    FillChoiceDialog(dialog, *reinterpret_cast<const ListChoice*>(lParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  auto* choice = reinterpret_cast<ListChoice*>(GetWindowLongPtrW(dialog, DWLP_USER));
  const int id = LOWORD(wParam);
  // OK and a double click on a row both accept the current selection.
  if (id == IDOK || (id == IDC_CHOOSE_LIST_BOX && HIWORD(wParam) == LBN_DBLCLK)) {
    choice->Chosen = SendDlgItemMessageW(dialog, IDC_CHOOSE_LIST_BOX, LB_GETCURSEL, 0, 0);
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  if (id == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// ---- tray icon

namespace {

// The real tray: each request goes straight to Shell_NotifyIconW. Behind the NotificationArea
// interface, so that other areas can stand in for it.
class ShellNotificationArea final : public NotificationArea {
 public:
  bool Notify(DWORD message, NOTIFYICONDATAW& data) override {
    return Shell_NotifyIconW(message, &data) != FALSE;
  }
};

}  // namespace

// One shared instance for the program's lifetime, created on first use.
NotificationArea& SystemNotificationArea() {
  static ShellNotificationArea area;
  return area;
}

// Only stores the icon's data; nothing reaches the tray until SetActive(true).
TRxTrayIcon::TRxTrayIcon(HWND window, UINT callbackMessage, HICON icon, NotificationArea& area)
    : area_(area) {
  // NIF_MESSAGE with uCallbackMessage sends mouse events on the icon to `window`, and NIF_TIP
  // makes szTip the hover text.
  data_.cbSize = sizeof(data_);
  data_.hWnd = window;
  data_.uID = kTrayIconId;
  data_.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  data_.uCallbackMessage = callbackMessage;
  data_.hIcon = icon;
}

// The icon leaves the tray and the retry timer stops when the owner goes away.
TRxTrayIcon::~TRxTrayIcon() { SetActive(false); }

// active_ is what the owner wants, shown_ is whether the tray holds the icon. They differ while
// the tray refuses the icon and the retry timer keeps trying.
void TRxTrayIcon::SetActive(bool active) {
  if (active == active_) return;
  active_ = active;
  if (active) {
    Add();
    return;
  }
  SetRetryArmed(false);
  if (shown_) area_.Notify(NIM_DELETE, data_);
  shown_ = false;
}

// A failed add arms the retry timer, and a success disarms it.
void TRxTrayIcon::Add() {
  // An icon the tray still holds (a taskbar that announced itself twice) only needs its data.
  shown_ = area_.Notify(NIM_ADD, data_) || area_.Notify(NIM_MODIFY, data_);
  SetRetryArmed(!shown_);
}

// A change while the icon is active: modify it in place, or add it afresh when it is not shown or
// the modify fails.
void TRxTrayIcon::Update() {
  if (!active_) return;
  if (!shown_ || !area_.Notify(NIM_MODIFY, data_)) Add();
}

// Only a change of state touches the Windows timer, so repeated calls do not restart it. The timer
// message reaches the main window, whose OnTimer calls Retry.
void TRxTrayIcon::SetRetryArmed(bool armed) {
  if (armed == retry_armed_) return;
  retry_armed_ = armed;
  if (armed)
    SetTimer(data_.hWnd, kTrayRetryTimerId, kTrayRetryMilliseconds, nullptr);
  else
    KillTimer(data_.hWnd, kTrayRetryTimerId);
}

// The icon is stored even while inactive, so the next add shows the latest picture.
void TRxTrayIcon::SetIcon(HICON icon) {
  data_.hIcon = icon;
  Update();
}

void TRxTrayIcon::SetHint(const std::wstring& hint) {
  // lstrcpynW cuts the hint to the capacity of szTip, the null included, so a longer hint shows
  // only its start.
  lstrcpynW(data_.szTip, hint.c_str(), static_cast<int>(std::size(data_.szTip)));
  Update();
}

// A new taskbar holds none of the old icons, so the icon is treated as not shown and added again.
void TRxTrayIcon::Readd() {
  if (!active_) return;
  shown_ = false;
  Add();
}

// Runs on each tick of the retry timer until an add succeeds.
void TRxTrayIcon::Retry() {
  if (active_ && !shown_) Add();
}

// ---- creation

TKestrowMainForm::TKestrowMainForm(HINSTANCE instance, shell::MainFormServices services,
                                   NotificationArea& trayArea)
    : instance_(instance),
      services_(std::move(services)),
      tray_area_(trayArea),
      popup_menu_(LoadMenuW(instance, MAKEINTRESOURCEW(IDM_POPUP_MENU))) {
  // The class must exist before the dialog that uses it is created.
  RegisterMainClass(instance);
  // WM_INITDIALOG arrives during this call, so window_ is still unset then. MainProc hands nothing
  // to HandleMessage until logic_ exists further down.
  window_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_MAIN_FORM), nullptr, &MainProc,
                               reinterpret_cast<LPARAM>(this));
  main_owner_ = UniqueWindow(window_);
  idle_icon_ = LoadSmallIcon(instance, IDI_KESTROW);
  copy_icon_ = LoadSmallIcon(instance, IDI_KESTROW_COPY);
  // The three timers live on the main window and tick as WM_TIMER with their ids.
  timer_ = std::make_unique<WinTimer>(window_, kScanTimerId, shell::kScanTimerMilliseconds);
  start_timer_ = std::make_unique<WinTimer>(window_, kStartTimerId, shell::kStartTimerMilliseconds);
  access_timer_ =
      std::make_unique<WinTimer>(window_, kAccessTimerId, shell::kAccessTimerMilliseconds);
  tray_icon_ = std::make_unique<TRxTrayIcon>(window_, kTrayMessage, idle_icon_, tray_area_);
  browser_ = std::make_unique<TSHBrowseForFolderEx>(window_);
  browser_->Options = shell::kFolderChooserOptions;
  // The logic talks to this form only through its view interface and the three timers.
  shell::MainFormView& view = *this;
  logic_ = std::make_unique<shell::MainFormLogic>(
      view, shell::MainFormTimers{*timer_, *start_timer_, *access_timer_}, services_);
  // Last, on a window that exists but is not shown: a second copy ends here.
  guard_ = std::make_unique<TSingleOrg>(window_);
  // A second copy stops here: no tray icon, no picture-size dialog, no FormCreate. The window has
  // not been shown, and the caller ends the program.
  if (IsSecondCopy()) return;
  // Zero when the registration fails; HandleMessage then never treats a message as the taskbar's
  // return.
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  tray_icon_->SetActive(true);
  // There before FormCreate: its error box runs a message loop in which the window may be shown,
  // and showing fills the dialog's boxes too.
  pic_size_window_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_PIC_SIZE_FORM), window_,
                                        &PicSizeProc, reinterpret_cast<LPARAM>(this));
  pic_size_owner_ = UniqueWindow(pic_size_window_);
  // Both dialogs are sized by FitToDpi from design pixels rather than by the dialog units of their
  // resources.
  KeepDialogFromScalingItself(window_);
  KeepDialogFromScalingItself(pic_size_window_);
  AddMainHints();
  AddPicSizeHints();
  // Hints and fonts must exist before this, since FitToDpi gives the tooltips the new font too.
  FitToDpi(DpiOf(window_));
  CentreOnScreen(pic_size_window_);
  FormCreate();
}

// The body runs while logic_ and the tray icon still exist, so the WM_DESTROY sent by destroying
// the main window can still reach OnDestroy and the last pass. The picture-size dialog goes first,
// then the main window. Each move swaps the handle into a temporary that destroys it at the end of
// the statement.
TKestrowMainForm::~TKestrowMainForm() {
  pic_size_owner_ = UniqueWindow();
  main_owner_ = UniqueWindow();
}

void TKestrowMainForm::FormCreate() {
  // The class icon is set again on the window's class, here with the full-size image.
  SetClassLongPtrW(window_, GCLP_HICON,
                   reinterpret_cast<LONG_PTR>(LoadIconW(instance_, MAKEINTRESOURCEW(IDI_KESTROW))));
  HWND upDown = GetDlgItem(window_, IDC_SCAN_TIME_UP_DOWN);
  // UDM_SETRANGE32 takes the lowest value in wParam and the highest in lParam.
  SendMessageW(upDown, UDM_SETRANGE32, shell::kScanTimeLowest, shell::kScanTimeHighest);
  // A single acceleration step from the start: zero seconds held, then kScanTimeStep per step.
  UDACCEL step = {0, static_cast<UINT>(shell::kScanTimeStep)};
  SendMessageW(upDown, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&step));
  HWND statusBar = GetDlgItem(window_, IDC_STATUS_BAR);
  int oneArea = -1;
  // One part whose right edge of -1 reaches the bar's right end, so the status text has the whole
  // width.
  SendMessageW(statusBar, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&oneArea));
  logic_->FormCreate();
  // Centred after the logic's FormCreate, which may change the window.
  CentreOnScreen(window_);
}

void TKestrowMainForm::FitToDpi(UINT dpi) {
  // The new font is applied to every window before it replaces font_, so no window is left using a
  // font that is released by the assignment.
  auto font = std::make_unique<UiFont>(dpi);
  for (HWND window : {window_, pic_size_window_, main_tooltip_.Get(), pic_size_tooltip_.Get()})
    ApplyFont(window, font->Get());
  font_ = std::move(font);
  SetClientSize(window_, Scaled(shell::kMainClientWidth, dpi),
                Scaled(shell::kMainClientHeight, dpi));
  SetClientSize(pic_size_window_, Scaled(shell::kPicSizeClientWidth, dpi),
                Scaled(shell::kPicSizeClientHeight, dpi));
  // After SetClientSize, since that call scales the check box to the resource's proportions and
  // this one may only widen it.
  GrowToCheckBoxText(pic_size_window_, IDC_PIC_SIZE_CHECK_BOX, dpi);
  // The status bar takes its height from its font and keeps to the bottom edge.
  SendMessageW(GetDlgItem(window_, IDC_STATUS_BAR), WM_SIZE, 0, 0);
  InvalidateRect(window_, nullptr, TRUE);
  InvalidateRect(pic_size_window_, nullptr, TRUE);
}

// showCommand is an SW_ value, passed to ShowWindow as it is.
void TKestrowMainForm::Show(int showCommand) { ShowWindow(window_, showCommand); }

// TTF_IDISHWND makes uId the control's handle, and TTF_SUBCLASS lets the tooltip watch that
// control's mouse messages itself. Adding a tool for a control already listed is how
// SetStatusBarHint sets the status bar's tip.
void TKestrowMainForm::AddHint(HWND dialog, HWND tooltip, int id, const char* hint) {
  std::wstring text = Wide(hint);
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof(tool);
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = dialog;
  tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(dialog, id));
  tool.lpszText = text.data();
  SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TKestrowMainForm::AddMainHints() {
  main_tooltip_ = UniqueWindow(MakeTooltip(window_));
  for (const Hint& hint : kMainHints) AddHint(window_, main_tooltip_.Get(), hint.id, hint.text);
}

void TKestrowMainForm::AddPicSizeHints() {
  pic_size_tooltip_ = UniqueWindow(MakeTooltip(pic_size_window_));
  for (const Hint& hint : kPicSizeHints)
    AddHint(pic_size_window_, pic_size_tooltip_.Get(), hint.id, hint.text);
}

// The tooltip is chosen by the control's parent: controls of the main window use the main tooltip,
// and every other control the picture-size one.
std::wstring TKestrowMainForm::HintOf(HWND control) const {
  const HWND parent = GetParent(control);
  const HWND tooltip = parent == window_ ? main_tooltip_.Get() : pic_size_tooltip_.Get();
  std::wstring text(kTextCapacity, L'\0');
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof(tool);
  tool.hwnd = parent;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = text.data();
  // The text is read into a buffer of kTextCapacity characters and then trimmed at its first null.
  SendMessageW(tooltip, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&tool));
  text.resize(lstrlenW(text.c_str()));
  return text;
}

// The tray menu is the first submenu of the loaded popup menu; the menu resource stays owned by
// popup_menu_.
HMENU TKestrowMainForm::TrayMenu() const { return GetSubMenu(popup_menu_.Get(), 0); }

std::wstring TKestrowMainForm::StatusText() const {
  HWND statusBar = GetDlgItem(window_, IDC_STATUS_BAR);
  // The low word of the answer is the length of part 0's text; one more for the null.
  std::wstring text(LOWORD(SendMessageW(statusBar, SB_GETTEXTLENGTHW, 0, 0)) + 1, L'\0');
  SendMessageW(statusBar, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text.data()));
  text.resize(lstrlenW(text.c_str()));
  return text;
}

// The picture-size dialog, while shown, is offered the message first, so that its keys such as Tab
// and Escape work there. The main window gets it next. True means it was handled and must not be
// dispatched.
bool TKestrowMainForm::PreTranslate(MSG& message) const {
  if (pic_size_window_ != nullptr && IsWindowVisible(pic_size_window_) &&
      IsDialogMessageW(pic_size_window_, &message))
    return true;
  return IsWindow(window_) && IsDialogMessageW(window_, &message);
}

// ---- the main window's procedure

INT_PTR CALLBACK TKestrowMainForm::MainProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  // The form pointer from CreateDialogParamW is kept in DWLP_USER for every later message.
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    return TRUE;
  }
  auto* form = reinterpret_cast<TKestrowMainForm*>(GetWindowLongPtrW(window, DWLP_USER));
  // Messages before the constructor has built logic_ get the default handling.
  if (form == nullptr || form->logic_ == nullptr) return FALSE;
  return form->HandleMessage(message, wParam, lParam);
}

INT_PTR TKestrowMainForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // BN_CLICKED is 0, the same code that menu commands from the tray menu carry, so both reach
      // OnCommand; other notifications, such as edit changes, are dropped.
      if (HIWORD(wParam) == BN_CLICKED) OnCommand(LOWORD(wParam));
      return TRUE;
    case WM_TIMER:
      OnTimer(wParam);
      return TRUE;
    case WM_SYSCOMMAND:
      return OnSystemCommand(wParam, lParam);
    case WM_WINDOWPOSCHANGED:
      // The boxes are filled when the window first comes into sight: at once, also maximised, or
      // at the first restore after a minimised start. Neither of those two shows sends
      // WM_SHOWWINDOW.
      if (!logic_->ControlsFilled() && IsWindowVisible(window_) && !IsIconic(window_)) {
        logic_->FormShow();
        // Posted, so FirstShown runs only after the showing that triggered this has finished.
        PostMessageW(window_, kFirstShownMessage, 0, 0);
      }
      // FALSE keeps the dialog's default handling of the position change.
      return FALSE;
    case kFirstShownMessage:
      logic_->FirstShown();
      return TRUE;
    case kTrayMessage:
      OnTrayNotify(lParam);
      return TRUE;
    case WM_CLOSE:
      // A plain close, from another program or the task list: the end, with the last pass.
      CloseMainWindow();
      return TRUE;
    case kDpiChanged: {
      // The new DPI is in the low word of wParam. The sizes come from FitToDpi; only the suggested
      // rectangle's top-left corner is used.
      FitToDpi(LOWORD(wParam));
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return TRUE;
    }
    case WM_QUERYENDSESSION:
      logic_->HandleQueryEndSession();
      // The session may end as far as this program goes.
      SetWindowLongPtrW(window_, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_ENDSESSION:
      // FALSE: another program refused, and the session goes on.
      logic_->HandleEndSession(wParam != FALSE);
      return TRUE;
    case WM_DESTROY:
      OnDestroy();
      return TRUE;
    default:
      // The taskbar came back, for example after the shell restarted, so the icon is added again.
      // The zero check keeps an unregistered message from matching WM_NULL, which ShowTrayMenu
      // posts.
      if (message == taskbar_created_ && taskbar_created_ != 0) tray_icon_->Readd();
      return FALSE;
  }
}

// Button ids and tray menu ids share this switch, so each id maps to exactly one click of the
// logic.
void TKestrowMainForm::OnCommand(int id) {
  switch (id) {
    case IDC_CACHE_FOLDER_BUTTON: logic_->CacheFolderButtonClick(); break;
    case IDC_COPY_FOLDER_BUTTON: logic_->CopyFolderButtonClick(); break;
    case IDC_OK_BUTTON: logic_->OkButtonClick(); break;
    case IDC_CANCEL_BUTTON: logic_->CancelButtonClick(); break;
    case IDC_EXIT_BUTTON: logic_->ExitButtonClick(); break;
    case IDC_EXTEND_ALL_CHECK_BOX: logic_->ExtendAllCheckBoxClick(); break;
    case IDC_PIC_SIZE_BUTTON: logic_->PicSizeButtonClick(); break;
    case IDC_START_BUTTON: logic_->StartButtonClick(); break;
    case IDC_STOP_BUTTON: logic_->StopButtonClick(); break;
    case IDM_OPEN_MENU_ITEM: logic_->OpenMenuItemClick(); break;
    case IDM_EXIT_MENU_ITEM: logic_->ExitMenuItemClick(); break;
    default: break;  // Enter and Escape (IDOK, IDCANCEL) do nothing in this window
  }
}

void TKestrowMainForm::OnTimer(UINT_PTR id) {
  if (id == kScanTimerId) logic_->TimerTimer();
  if (id == kStartTimerId) logic_->StartTimerTimer();
  if (id == kAccessTimerId) logic_->AccessTimerTimer();
  // The tray icon's retry timer ticks on the same window and is passed back to the icon.
  if (id == kTrayRetryTimerId) tray_icon_->Retry();
}

bool TKestrowMainForm::OnSystemCommand(WPARAM code, LPARAM lParam) {
  // The shared logic decides each system command. Ignore, ToTray and DefaultThenTray are handled
  // here; Default returns false so the dialog manager does its usual handling.
  switch (shell::ActionForSystemCommand(static_cast<unsigned>(code))) {
    case shell::SystemCommandAction::Ignore:
      break;
    case shell::SystemCommandAction::ToTray:
      logic_->CloseBoxClick();
      break;
    case shell::SystemCommandAction::DefaultThenTray:
      // The default action runs first, for example the minimise itself, and then the logic moves
      // the window to the tray.
      DefWindowProcW(window_, WM_SYSCOMMAND, code, lParam);
      logic_->GoToTray();
      break;
    case shell::SystemCommandAction::Default:
      return false;
  }
  // A handled system command answers 0 through the dialog's message result.
  SetWindowLongPtrW(window_, DWLP_MSGRESULT, 0);
  return true;
}

void TKestrowMainForm::OnTrayNotify(LPARAM mouseMessage) {
  // A double click acts like the Open menu item, and a right button release opens the menu.
  if (mouseMessage == WM_LBUTTONDBLCLK) logic_->OpenMenuItemClick();
  if (mouseMessage == WM_RBUTTONUP) ShowTrayMenu();
}

void TKestrowMainForm::ShowTrayMenu() {
  POINT cursor;
  GetCursorPos(&cursor);
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(window_);
  // TPM_RIGHTBUTTON lets the right button choose items too. The chosen item arrives as WM_COMMAND
  // on the main window.
  TrackPopupMenu(TrayMenu(), TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, window_, nullptr);
  // The empty message after the menu closes lets the next click on the tray open the menu again.
  PostMessageW(window_, WM_NULL, 0, 0);
}

void TKestrowMainForm::OnDestroy() {
  // destroyed_ makes the last pass run once, even if WM_DESTROY were handled twice.
  if (destroyed_) return;
  destroyed_ = true;
  // The status bar and the tray icon are still there for the last pass's summaries.
  logic_->FinalPass();
  // The icon leaves the tray after the last pass, and then the quit message ends the program's
  // message loop.
  tray_icon_->SetActive(false);
  PostQuitMessage(0);
}

// ---- the picture-size dialog's procedure

INT_PTR CALLBACK TKestrowMainForm::PicSizeProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_CLOSE:
      // Closing only hides the dialog; its boxes keep their values for EditText and IsChecked
      // until the next showing.
      ShowWindow(window, SW_HIDE);
      return TRUE;
    case WM_COMMAND:
      // Escape closes it like the close box; it has no buttons.
      if (LOWORD(wParam) == IDCANCEL) ShowWindow(window, SW_HIDE);
      return TRUE;
    default:
      return FALSE;
  }
}

// Shows the picture-size dialog as a modal window: the main window is disabled and this loop runs
// until the dialog is hidden.
void TKestrowMainForm::ShowPicSizeDialog() {
  EnableWindow(window_, FALSE);
  ShowWindow(pic_size_window_, SW_SHOW);
  MSG message;
  while (IsWindowVisible(pic_size_window_)) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // The loop stops on a quit or on a failure of GetMessageW. A quit taken here is posted again,
    // so that the outer loop ends too, and the dialog is hidden.
    if (got <= 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      ShowWindow(pic_size_window_, SW_HIDE);
      break;
    }
    if (!PreTranslate(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  // The main window is enabled again before it is brought forward; a disabled window could not
  // take the focus.
  EnableWindow(window_, TRUE);
  SetForegroundWindow(window_);
}

// ---- the view

HWND TKestrowMainForm::Control(EditBox box) const {
  // A box not found in kEdits gives a null handle.
  for (const EditPlace& place : kEdits)
    if (place.box == box) return GetDlgItem(place.inPicSize ? pic_size_window_ : window_, place.id);
  return nullptr;
}

// The text is read as UTF-16 and returned as UTF-8; text that does not convert comes back empty.
std::string TKestrowMainForm::EditText(EditBox box) const { return Utf8(WindowText(Control(box))); }

void TKestrowMainForm::SetEditText(EditBox box, const std::string& text) {
  SetWindowTextW(Control(box), Wide(text).c_str());
}

bool TKestrowMainForm::IsChecked(CheckBox box) const {
  // The first matching row decides; a box not in kChecks reads as unchecked.
  for (const CheckPlace& place : kChecks)
    if (place.box == box)
      return IsDlgButtonChecked(place.inPicSize ? pic_size_window_ : window_, place.id) ==
             BST_CHECKED;
  return false;
}

void TKestrowMainForm::SetChecked(CheckBox box, bool checked) {
  for (const CheckPlace& place : kChecks)
    if (place.box == box)
      CheckDlgButton(place.inPicSize ? pic_size_window_ : window_, place.id,
                     checked ? BST_CHECKED : BST_UNCHECKED);
}

void TKestrowMainForm::SetExtendNameEnabled(bool enabled) {
  EnableWindow(GetDlgItem(window_, IDC_EXTEND_NAME_EDIT), enabled ? TRUE : FALSE);
}

void TKestrowMainForm::FocusEdit(EditBox box) { SetFocus(Control(box)); }

// Start and Stop are always enabled opposite to each other.
void TKestrowMainForm::SetStartEnabled(bool startEnabled) {
  EnableWindow(GetDlgItem(window_, IDC_START_BUTTON), startEnabled ? TRUE : FALSE);
  EnableWindow(GetDlgItem(window_, IDC_STOP_BUTTON), startEnabled ? FALSE : TRUE);
}

void TKestrowMainForm::ShowStatus(const std::string& statusLine, const std::string& trayHint) {
  SendMessageW(GetDlgItem(window_, IDC_STATUS_BAR), SB_SETTEXTW, 0,
               reinterpret_cast<LPARAM>(Wide(statusLine).c_str()));
  // The same call updates the status bar and the tray hint, so the two always change together.
  tray_icon_->SetHint(Wide(trayHint));
}

void TKestrowMainForm::SetCaption(const std::string& caption) {
  // Kept as the caption of the error boxes as well.
  application_title_ = Wide(caption);
  SetWindowTextW(window_, application_title_.c_str());
}

// The UTF-8 hint goes through AddHint, which widens it for the tooltip.
void TKestrowMainForm::SetStatusBarHint(const std::string& hint) {
  AddHint(window_, main_tooltip_.Get(), IDC_STATUS_BAR, hint.c_str());
}

void TKestrowMainForm::ShowTrayPicture(shell::TrayPicture picture) {
  tray_icon_->SetIcon(picture == shell::TrayPicture::Copying ? copy_icon_ : idle_icon_);
}

void TKestrowMainForm::SetTrayIconShown(bool shown) { tray_icon_->SetActive(shown); }

void TKestrowMainForm::SetOpenMenuItemEnabled(bool enabled) {
  // MF_BYCOMMAND: the item is found by its command id, not by its position in the menu.
  EnableMenuItem(TrayMenu(), IDM_OPEN_MENU_ITEM, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

void TKestrowMainForm::HideApplication() { ShowWindow(window_, SW_HIDE); }

void TKestrowMainForm::MinimiseApplication() {
  // Only a window that is not already minimised is minimised.
  if (!IsIconic(window_)) ShowWindow(window_, SW_MINIMIZE);
}

void TKestrowMainForm::RestoreApplication() {
  // Restores both a minimised window and one hidden in the tray.
  if (IsIconic(window_) || !IsWindowVisible(window_)) ShowWindow(window_, SW_RESTORE);
}

void TKestrowMainForm::BringToFront() { SetForegroundWindow(window_); }

bool TKestrowMainForm::AskYesNo(const std::string& text, const std::string& caption) {
  // MB_DEFBUTTON2 makes No the default, so Enter alone does not answer yes.
  return MessageBoxW(window_, Wide(text).c_str(), Wide(caption).c_str(),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// Destruction sends WM_DESTROY, whose handler runs the last pass and ends the message loop.
void TKestrowMainForm::CloseMainWindow() { DestroyWindow(window_); }

void TKestrowMainForm::ShowErrorBox(const std::string& message) {
  // The caption is the last one SetCaption set.
  MessageBoxW(window_, Wide(message).c_str(), application_title_.c_str(), MB_OK | MB_ICONERROR);
}

std::optional<std::string> TKestrowMainForm::BrowseForFolder(const std::string& prompt,
                                                             const std::string& startAt) {
  browser_->Caption = prompt;
  browser_->SelectFolder = sfManual;
  browser_->SelectFolderName = startAt;
  // A cancelled browser gives no folder.
  if (!browser_->Execute()) return std::nullopt;
  return browser_->FolderName();
}

std::optional<std::size_t> TKestrowMainForm::ChooseFromList(const std::string& caption,
                                                            const std::string& prompt,
                                                            const std::vector<std::string>& rows) {
  // The rows are widened one by one in their order, so the index the dialog returns is the index
  // in `rows`.
  ListChoice choice{Wide(caption), Wide(prompt), {}};
  for (const std::string& row : rows) choice.Rows.push_back(Wide(row));
  const INT_PTR ended = DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_CHOOSE_LIST), window_,
                                        &ChoiceProc, reinterpret_cast<LPARAM>(&choice));
  // Cancel, or OK with no row selected, gives no choice; otherwise the selected row's index.
  if (ended != IDOK || choice.Chosen == LB_ERR) return std::nullopt;
  return static_cast<std::size_t>(choice.Chosen);
}

}  // namespace kestrow::win
