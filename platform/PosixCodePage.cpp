// UTF-8 to code page 932 through iconv, refusing rather than approximating what cannot be held.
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

}  // namespace

std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
  const Converter converter("CP932", "UTF-8");
  if (!converter.Valid()) return std::nullopt;
  // Code page 932 never needs more bytes than UTF-8 for the same character.
  std::string output(utf8.size(), '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* out = output.data();
  std::size_t outLeft = output.size();
  if (iconv(converter.Descriptor(), &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1))
    return std::nullopt;
  output.resize(output.size() - outLeft);
  return output;
}

}  // namespace kestrow::platform
