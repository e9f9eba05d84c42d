// UTF-8 to and from code page 932 through the system's own table, refusing rather than approximating what
// cannot be held.
#include <windows.h>

#include <climits>

#include "platform/CodePage.h"
#include "platform/WinText.h"

namespace kestrow::platform {
namespace {

constexpr UINT kShiftJis = 932;

}  // namespace

std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
  const std::optional<std::wstring> wide = WideFromUtf8(utf8);
  if (!wide || wide->size() > INT_MAX) return std::nullopt;
  if (wide->empty()) return std::string();
  const int length = static_cast<int>(wide->size());
  // Best-fit would turn a character the code page lacks into a look-alike; a default character
  // used anywhere means the text cannot be held.
  BOOL usedDefault = FALSE;
  const int needed = WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, wide->data(), length,
                                         nullptr, 0, nullptr, &usedDefault);
  if (needed <= 0 || usedDefault) return std::nullopt;
  std::string output(static_cast<std::size_t>(needed), '\0');
  if (WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, wide->data(), length, output.data(),
                          needed, nullptr, &usedDefault) != needed ||
      usedDefault)
    return std::nullopt;
  return output;
}

std::optional<std::string> Cp932ToUtf8(std::string_view cp932) {
  const std::optional<std::wstring> wide = WideFromCodePage(kShiftJis, cp932);
  if (!wide) return std::nullopt;
  return Utf8FromWide(*wide);
}

}  // namespace kestrow::platform
