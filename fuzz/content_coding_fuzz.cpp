// libFuzzer entry for the decoders. The first byte picks the coding, how the input is cut into
// pieces, and what the rest of the input is:
// - mostly coded bytes, handed to the decoder as they are: whatever they hold, decoding must end,
//   and a body that comes out whole must come out the same whether it was handed over in one piece
//   or in many;
// - now and then a body, coded by the real encoder of each coding this build can undo, which must
//   decode whole and equal to itself. Encoding is slow, so these bodies are kept short.
// The seeds hold coded bodies of every coding, some just around a multiple of the decoders' 64 KiB
// buffer, where a body ends exactly as a buffer fills.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cache/ContentCoding.h"
#include "tests/support/ContentEncoding.h"

namespace {

using namespace kestrow::engine;

constexpr std::uint8_t kRoundTrip = 0x80;
constexpr std::size_t kMostRoundTripBytes = 4096;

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

void CheckRoundTrip(ContentCoding coding, std::string_view body, std::size_t scale) {
  const Decoded decoded = Decode(coding, kestrow::test::Encoded(coding, body), scale);
  if (!decoded.Whole || decoded.Text != body) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const std::vector<ContentCoding> codings = kestrow::test::DecodableCodings();
  const std::size_t scales[] = {1, 7, 256, 4096};
  const std::size_t scale = scales[data[0] % 4];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & kRoundTrip) != 0) {
    for (const ContentCoding coding : codings)
      CheckRoundTrip(coding, rest.substr(0, kMostRoundTripBytes), scale);
  } else {
    CheckCutMakesNoDifference(codings[(data[0] / 4) % codings.size()], rest, scale);
  }
  return 0;
}
