// UTF-8 and UTF-16 through the system's own converters, refusing what either side cannot carry.
#include "platform/WinText.h"

#include <windows.h>

#include <climits>

namespace kestrow::platform {

// The same rules as WideFromCodePage, with UTF-8 as the code page.
std::optional<std::wstring> WideFromUtf8(std::string_view utf8) {
  return WideFromCodePage(CP_UTF8, utf8);
}

std::optional<std::wstring> WideFromCodePage(unsigned codePage, std::string_view bytes) {
  // Empty input gives an empty string: the converters return 0 for it, which below would read as
  // failure.
  if (bytes.empty()) return std::wstring();
  // The converters take int lengths, so longer input is refused rather than cut short.
  if (bytes.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(bytes.size());
  // The first pass, with no buffer, only counts units; MB_ERR_INVALID_CHARS turns invalid bytes
  // into failure instead of replacement characters.
  const int needed =
      MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  // The second pass fills the buffer; any count other than needed is failure.
  if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(),
                          needed) != needed)
    return std::nullopt;
  return wide;
}

std::optional<std::string> Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  if (wide.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(wide.size());
  // The same two passes; WC_ERR_INVALID_CHARS rejects an unpaired surrogate.
  const int needed =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(needed), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, utf8.data(), needed,
                          nullptr, nullptr) != needed)
    return std::nullopt;
  return utf8;
}

}  // namespace kestrow::platform
