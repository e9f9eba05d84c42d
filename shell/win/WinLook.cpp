// The windows' DPI and font. Calls that only newer Windows has are looked up when first needed,
// so the program still starts on the systems before them.
#include "shell/win/WinLook.h"

#include <algorithm>

namespace kestrow::win {
namespace {

// A character height of 12 pixels, as the windows were laid out for.
constexpr int kFontPixels = 12;
// The message box's text, as the dialog manager numbers it.
constexpr int kMessageBoxTextId = 0xFFFF;

template <typename Function>
Function SystemFunction(const wchar_t* module, const char* name) {
  const HMODULE loaded = GetModuleHandleW(module);
  if (loaded == nullptr) return nullptr;
  // GetProcAddress gives every function the one type; the caller names its real one.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(loaded, name)));
}

UINT SystemDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

int CALLBACK AddFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM faces) {
  auto& list = *reinterpret_cast<std::vector<std::wstring>*>(faces);
  if (std::find(list.begin(), list.end(), font->lfFaceName) == list.end())
    list.emplace_back(font->lfFaceName);
  return 1;
}

const std::wstring& ChosenFace() {
  static const std::wstring face = PickJapaneseFace(PreferredJapaneseFaces(), InstalledJapaneseFaces());
  return face;
}

BOOL CALLBACK SetFontOf(HWND control, LPARAM font) {
  SendMessageW(control, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
  return TRUE;
}

thread_local HFONT message_box_font = nullptr;

// Moves `control` of `box` down by `by` pixels.
void MoveDown(HWND box, HWND control, int by) {
  RECT place;
  GetWindowRect(control, &place);
  MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&place), 2);
  SetWindowPos(control, nullptr, place.left, place.top + by, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The box was laid out for the system's font: its text takes the Japanese one and the box grows
// by what the text needs more, its buttons moving down with it.
void RefontMessageBox(HWND box) {
  const HWND text = GetDlgItem(box, kMessageBoxTextId);
  if (text == nullptr) return;
  ApplyFont(box, message_box_font);
  RECT place;
  GetWindowRect(text, &place);
  MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&place), 2);
  std::wstring content(static_cast<std::size_t>(GetWindowTextLengthW(text)) + 1, L'\0');
  content.resize(static_cast<std::size_t>(
      GetWindowTextW(text, content.data(), static_cast<int>(content.size()))));
  RECT needed = {0, 0, place.right - place.left, 0};
  const HDC dc = GetDC(text);
  const HGDIOBJ previous = SelectObject(dc, message_box_font);
  DrawTextW(dc, content.c_str(), static_cast<int>(content.size()), &needed,
            DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  SelectObject(dc, previous);
  ReleaseDC(text, dc);
  const int wider = std::max(0, static_cast<int>(needed.right - (place.right - place.left)));
  const int taller = std::max(0, static_cast<int>(needed.bottom - (place.bottom - place.top)));
  if (wider == 0 && taller == 0) return;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT))
    if (child != text && GetDlgCtrlID(child) != static_cast<int>(kMessageBoxTextId) &&
        GetDlgCtrlID(child) != 20)  // the icon (20) stays beside the text
      MoveDown(box, child, taller);
  SetWindowPos(text, nullptr, 0, 0, place.right - place.left + wider,
               place.bottom - place.top + taller, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT frame;
  GetWindowRect(box, &frame);
  SetWindowPos(box, nullptr, frame.left - wider / 2, frame.top - taller / 2,
               frame.right - frame.left + wider, frame.bottom - frame.top + taller,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK MessageBoxHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && message_box_font != nullptr) {
    const HWND box = reinterpret_cast<HWND>(wParam);
    wchar_t className[16] = {};
    GetClassNameW(box, className, 16);
    // The box's first activation; it is activated again whenever the user comes back to it.
    if (lstrcmpW(className, L"#32770") == 0) {
      RefontMessageBox(box);
      message_box_font = nullptr;
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

UINT DpiOf(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow =
      SystemFunction<GetDpiForWindowFunction>(L"user32.dll", "GetDpiForWindow");
  if (getDpiForWindow != nullptr && window != nullptr) {
    const UINT dpi = getDpiForWindow(window);
    if (dpi != 0) return dpi;
  }
  return SystemDpi();
}

int Scaled(int pixels, UINT dpi) { return MulDiv(pixels, static_cast<int>(dpi), kDesignDpi); }

const std::vector<std::wstring>& PreferredJapaneseFaces() {
  static const std::vector<std::wstring> faces = {
      L"ＭＳ Ｐゴシック", L"MS PGothic", L"Yu Gothic UI", L"Meiryo UI", L"MS UI Gothic",
      // Free faces that a system without Windows's own fonts (wine on Linux) may have.
      L"Noto Sans CJK JP", L"VL PGothic", L"IPAPGothic", L"Takao PGothic"};
  return faces;
}

std::wstring PickJapaneseFace(const std::vector<std::wstring>& preferred,
                              const std::vector<std::wstring>& installed) {
  for (const std::wstring& face : preferred)
    if (std::find(installed.begin(), installed.end(), face) != installed.end()) return face;
  for (const std::wstring& face : installed)
    if (!face.empty() && face.front() != L'@') return face;
  return preferred.empty() ? std::wstring() : preferred.front();
}

std::vector<std::wstring> InstalledJapaneseFaces() {
  std::vector<std::wstring> faces;
  LOGFONTW wanted = {};
  wanted.lfCharSet = SHIFTJIS_CHARSET;
  const HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(screen, &wanted, &AddFace, reinterpret_cast<LPARAM>(&faces), 0);
  ReleaseDC(nullptr, screen);
  return faces;
}

UiFont::UiFont(UINT dpi) {
  LOGFONTW wanted = {};
  wanted.lfHeight = -Scaled(kFontPixels, dpi);
  wanted.lfWeight = FW_NORMAL;
  wanted.lfCharSet = SHIFTJIS_CHARSET;
  wanted.lfQuality = DEFAULT_QUALITY;
  lstrcpynW(wanted.lfFaceName, Face().c_str(), LF_FACESIZE);
  font_ = CreateFontIndirectW(&wanted);
}

UiFont::~UiFont() {
  if (font_ != nullptr) DeleteObject(font_);
}

const std::wstring& UiFont::Face() const { return ChosenFace(); }

void ApplyFont(HWND window, HFONT font) {
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  EnumChildWindows(window, &SetFontOf, reinterpret_cast<LPARAM>(font));
}

void KeepDialogFromScalingItself(HWND dialog) {
  // DDC_DISABLE_ALL, for both what may change and what to change.
  using SetDialogDpiChangeBehaviorFunction = BOOL(WINAPI*)(HWND, int, int);
  static const auto setBehavior = SystemFunction<SetDialogDpiChangeBehaviorFunction>(
      L"user32.dll", "SetDialogDpiChangeBehavior");
  if (setBehavior != nullptr) setBehavior(dialog, 1, 1);
}

MessageBoxFont::MessageBoxFont(HFONT font) {
  message_box_font = font;
  hook_ = SetWindowsHookExW(WH_CBT, &MessageBoxHook, nullptr, GetCurrentThreadId());
}

MessageBoxFont::~MessageBoxFont() {
  if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
  message_box_font = nullptr;
}

}  // namespace kestrow::win
