// The windows' DPI and font. Calls that only newer Windows has are looked up when first needed,
// so the program still starts on the systems before them.
#include "shell/win/WinLook.h"

#include <algorithm>

namespace kestrow::win {
namespace {

// A character height of 12 pixels, as the windows were laid out for.
constexpr int kFontPixels = 12;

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

}  // namespace kestrow::win
