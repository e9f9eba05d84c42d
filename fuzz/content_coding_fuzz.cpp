// libFuzzer entry for the decoders' round trip: the fuzzer's bytes, coded by the real encoder of
// each coding this build can undo, must decode whole and equal to themselves, however the coded
// body is cut into pieces.
//
// The first byte picks how the coded body is cut, the second how long the body is: mostly the rest
// of the input as it is, sometimes the rest repeated to just around a multiple of the decoders'
// 64 KiB buffer, where a body ends exactly as a buffer fills.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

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

std::string BodyFrom(std::uint8_t stretch, const std::string& rest) {
  if (stretch >= 16 || rest.empty()) return rest;
  const std::size_t size = (stretch % 4 + 1) * 65536 + stretch / 4 - 2;
  std::string body;
  body.reserve(size);
  while (body.size() < size) body.append(rest, 0, size - body.size());
  return body;
}

// Pieces whose sizes follow the body's own bytes, scaled by `scale`.
void CheckRoundTrip(ContentCoding coding, const std::string& body, std::size_t scale) {
  const std::string coded = kestrow::test::Encoded(coding, body);
  StringSink sink;
  DecodingSink decoder(coding, sink);
  std::size_t at = 0;
  for (std::size_t piece = 0; at < coded.size(); ++piece) {
    const std::size_t wanted =
        body.empty() ? scale : 1 + static_cast<unsigned char>(body[piece % body.size()]) * scale;
    const std::size_t given = std::min(wanted, coded.size() - at);
    if (!decoder.Write(reinterpret_cast<const unsigned char*>(coded.data()) + at, given))
      std::abort();
    at += given;
  }
  if (!decoder.Whole() || sink.text != body) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t scales[] = {1, 7, 256, 4096};
  const std::size_t scale = scales[data[0] % 4];
  const std::string body =
      BodyFrom(data[1], std::string(reinterpret_cast<const char*>(data) + 2, size - 2));
  for (const ContentCoding coding : kestrow::test::DecodableCodings())
    CheckRoundTrip(coding, body, scale);
  return 0;
}
