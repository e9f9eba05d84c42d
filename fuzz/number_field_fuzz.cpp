// Numeric entry fields on arbitrary bytes: nothing may crash, folding never lengthens a text, and a
// number read from a field, printed back as decimal text, reads as the same number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/NumberField.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestrow::settings::ParseNumberField;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (kestrow::settings::FoldToHalfWidth(text).size() > text.size()) std::abort();
  kestrow::settings::ParseNumberFieldUtf8(text, 0);

  // Two fallbacks tell a number from no number: only a number gives the same answer to both.
  const std::int32_t value = ParseNumberField(text, 0);
  if (ParseNumberField(text, 1) != value) return 0;
  const std::string printed = std::to_string(value);
  if (ParseNumberField(printed, 0) != value || ParseNumberField(printed, 1) != value) std::abort();
  return 0;
}
