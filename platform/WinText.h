// How text crosses into Windows: the program's text is UTF-8 throughout, and every call that takes or
// gives a name or a value uses the wide (UTF-16) form, so no name depends on the system code page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrow::platform {

// The UTF-16 form of `utf8`; nothing when it is not valid UTF-8. NUL characters pass through.
std::optional<std::wstring> WideFromUtf8(std::string_view utf8);

// The UTF-16 form of `bytes` in the code page `codePage`; nothing when they are not valid there.
std::optional<std::wstring> WideFromCodePage(unsigned codePage, std::string_view bytes);

// The UTF-8 form of `wide`; nothing when it holds an unpaired surrogate, which UTF-8 cannot carry.
std::optional<std::string> Utf8FromWide(std::wstring_view wide);

}  // namespace kestrow::platform
