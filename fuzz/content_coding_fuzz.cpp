// libFuzzer entry for the decoders. The first byte picks the coding and how the input is cut into
// pieces; the rest is coded bytes, handed to the decoder as they are (coding bodies first would
// spend nearly all the time in the encoders, whose round trip the unit tests check). Whatever the
// bytes hold, decoding must end, and a body that comes out whole must come out the same whether it
// was handed over in one piece or in many. The seeds hold coded bodies of every coding, some just
// around a multiple of the decoders' 64 KiB buffer, where a body ends exactly as a buffer fills.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/cache/ContentCoding.h"
#include "tests/support/ContentEncoding.h"

namespace {

using namespace kestrow::engine;

class StringSink final : public kestrow::platform::ByteSink {
 public:
  bool Write(const unsigned char* bytes, std::size_t count) override {
    text.append(reinterpret_cast<const char*>(bytes), count);
    return true;
  }
  std::string text;
};

struct Decoded {
  bool Whole = false;
  std::string Text;
};

// `coded` handed to a decoder in pieces whose sizes follow the coded bytes themselves, scaled by
// `scale`; one piece when `scale` is 0. Handing over stops at the first refusal.
Decoded Decode(ContentCoding coding, std::string_view coded, std::size_t scale) {
  StringSink sink;
  DecodingSink decoder(coding, sink);
  std::size_t at = 0;
  for (std::size_t piece = 0; at < coded.size(); ++piece) {
    const std::size_t wanted =
        scale == 0 ? coded.size()
                   : 1 + static_cast<unsigned char>(coded[piece % coded.size()]) * scale;
    const std::size_t given = std::min(wanted, coded.size() - at);
    if (!decoder.Write(reinterpret_cast<const unsigned char*>(coded.data()) + at, given)) break;
    at += given;
  }
  return {decoder.Whole(), std::move(sink.text)};
}

void CheckCutMakesNoDifference(ContentCoding coding, std::string_view coded, std::size_t scale) {
  const Decoded whole = Decode(coding, coded, 0);
  const Decoded cut = Decode(coding, coded, scale);
  if (whole.Whole != cut.Whole || (whole.Whole && whole.Text != cut.Text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const std::vector<ContentCoding> codings = kestrow::test::DecodableCodings();
  const std::size_t scales[] = {1, 7, 256, 4096};
  const std::size_t scale = scales[data[0] % 4];
  const std::string_view coded(reinterpret_cast<const char*>(data) + 1, size - 1);
  CheckCutMakesNoDifference(codings[(data[0] / 4) % codings.size()], coded, scale);
  return 0;
}
