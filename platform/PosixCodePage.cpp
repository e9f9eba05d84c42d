// UTF-8 to and from code page 932 through iconv, refusing rather than approximating what cannot be held.
#include "platform/CodePage.h"

#include <iconv.h>

#include <cerrno>

namespace kestrow::platform {
namespace {

// An iconv descriptor closed with the object.
class Converter {
 public:
  Converter(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {}
  ~Converter() {
    if (Valid()) iconv_close(descriptor_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool Valid() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Descriptor() const { return descriptor_; }

 private:
  iconv_t descriptor_;
};

// `text` converted whole from `from` to `to`, where no character takes more than `growth` times
// its bytes in `to`; nothing when iconv refuses any of it.
std::optional<std::string> Converted(const char* to, const char* from, std::string_view text,
                                     std::size_t growth) {
  const Converter converter(to, from);
  if (!converter.Valid()) return std::nullopt;
  std::string output(text.size() * growth, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* out = output.data();
  std::size_t outLeft = output.size();
  if (iconv(converter.Descriptor(), &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1))
    return std::nullopt;
  output.resize(output.size() - outLeft);
  return output;
}

}  // namespace

std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
  // Code page 932 never needs more bytes than UTF-8 for the same character.
  return Converted("CP932", "UTF-8", utf8, 1);
}

std::optional<std::string> Cp932ToUtf8(std::string_view cp932) {
  // A half-width katakana takes one byte there and three in UTF-8.
  return Converted("UTF-8", "CP932", cp932, 3);
}

}  // namespace kestrow::platform
