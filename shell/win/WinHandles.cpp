// Text between the program's UTF-8 and the wide Windows calls.
#include "shell/win/WinHandles.h"

#include "platform/WinText.h"

namespace kestrow::win {

std::wstring Wide(std::string_view utf8) {
  return platform::WideFromUtf8(utf8).value_or(std::wstring());
}

std::string Utf8(std::wstring_view wide) {
  return platform::Utf8FromWide(wide).value_or(std::string());
}

}  // namespace kestrow::win
