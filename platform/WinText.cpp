// UTF-8 and UTF-16 through the system's own converters, refusing what either side cannot carry.
#include "platform/WinText.h"

#include <windows.h>

#include <climits>
#include <string>

namespace kestrow::platform {

std::optional<std::wstring> WideFromUtf8(std::string_view utf8) {
  return WideFromCodePage(CP_UTF8, utf8);
}

std::optional<std::wstring> WideFromCodePage(unsigned codePage, std::string_view bytes) {
  if (bytes.empty()) return std::wstring();
  if (bytes.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(bytes.size());
  const int needed =
      MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(),
                          needed) != needed)
    return std::nullopt;
  return wide;
}

std::optional<std::string> Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  if (wide.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(wide.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(needed), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, utf8.data(), needed,
                          nullptr, nullptr) != needed)
    return std::nullopt;
  return utf8;
}

std::wstring LongPathOf(std::wstring_view fullPath) {
  constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
  constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
  constexpr std::wstring_view kSharePrefix = L"\\\\";
  if (fullPath.starts_with(kLongPrefix) || fullPath.starts_with(kDevicePrefix))
    return std::wstring(fullPath);
  if (fullPath.starts_with(kSharePrefix))
    return std::wstring(kLongPrefix) + L"UNC\\" + std::wstring(fullPath.substr(kSharePrefix.size()));
  return std::wstring(kLongPrefix) + std::wstring(fullPath);
}

std::optional<std::wstring> LongWidePath(std::string_view path) {
  const std::optional<std::wstring> wide = WideFromUtf8(path.empty() ? std::string_view("\\") : path);
  if (!wide) return std::nullopt;
  if (wide->starts_with(L"\\\\?\\")) return wide;
  const DWORD needed = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::nullopt;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide->c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return std::nullopt;
  full.resize(length);
  return LongPathOf(full);
}

}  // namespace kestrow::platform
