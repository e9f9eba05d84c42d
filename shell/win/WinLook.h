// How the Windows program's windows look at any DPI and in any locale: the DPI a window is shown
// at, and a user-interface font that has Japanese glyphs at the size the windows are laid out for.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kestrow::win {

// The DPI the windows are laid out for: their pixel sizes are given at it.
inline constexpr UINT kDesignDpi = 96;

// The DPI `window` is shown at: its monitor's where the system tells it per window (Windows 10
// 1607 on), else the system's.
UINT DpiOf(HWND window);

// `pixels` at kDesignDpi, as many at `dpi`.
int Scaled(int pixels, UINT dpi);

// The Japanese faces tried first, in order: the one the windows were drawn with, then those
// Windows has in every locale, then free ones.
const std::vector<std::wstring>& PreferredJapaneseFaces();

// The first face of `preferred` that `installed` holds, else the first of `installed` that is not
// a vertical face ("@..."), else the first preferred one, for the font mapper to stand in for.
std::wstring PickJapaneseFace(const std::vector<std::wstring>& preferred,
                              const std::vector<std::wstring>& installed);

// The faces installed that have the Japanese character set, as GDI lists them.
std::vector<std::wstring> InstalledJapaneseFaces();

// The windows' font at `dpi`: a Japanese face with a character height of 12 pixels at kDesignDpi,
// made with the Japanese character set so that whatever the system's locale GDI takes a font
// that has the glyphs. Deleted with the object.
class UiFont {
 public:
  explicit UiFont(UINT dpi);
  ~UiFont();
  UiFont(const UiFont&) = delete;
  UiFont& operator=(const UiFont&) = delete;

  HFONT Get() const { return font_; }
  const std::wstring& Face() const;

 private:
  HFONT font_ = nullptr;
};

// Gives `window` and every control in it `font`, without redrawing until the window is shown.
void ApplyFont(HWND window, HFONT font);

// Lets the dialog manager leave the dialog's font and layout alone when the DPI changes, for the
// window scales them itself (Windows 10 1803 on; nothing elsewhere).
void KeepDialogFromScalingItself(HWND dialog);

}  // namespace kestrow::win
