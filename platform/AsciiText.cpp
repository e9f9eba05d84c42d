// Letter case and trimming of the ASCII range, shared by every layer.
#include "platform/AsciiText.h"

#include <algorithm>
#include <iterator>

namespace kestrow::platform {
namespace {

bool IsControlOrBlank(char byte) { return static_cast<unsigned char>(byte) <= 0x20; }

}  // namespace

std::string UpperCaseAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), UpperCaseAsciiByte);
  return text;
}

std::string TrimControlAndBlank(const std::string& text) {
  const auto first = std::find_if_not(text.begin(), text.end(), IsControlOrBlank);
  const auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first),
                                     IsControlOrBlank).base();
  return std::string(first, last);
}

}  // namespace kestrow::platform
