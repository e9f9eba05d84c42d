// Bodies coded as a server sends them, with the real encoders of each coding this build can undo,
// for the tests and the fuzz target that check the decoders against them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/cache/ContentCoding.h"

namespace kestrow::test {

// Every coding this build can undo, Identity first.
std::vector<engine::ContentCoding> DecodableCodings();

// The coding's name as a Content-Encoding header gives it.
const char* CodingName(engine::ContentCoding coding);

// `bytes` coded with `coding`: deflate as zlib-wrapped data, as the name means. Throws
// std::logic_error for a coding this build has no encoder for.
std::string Encoded(engine::ContentCoding coding, std::string_view bytes);

// `bytes` deflated by zlib with `windowBits` as deflateInit2 takes it: 15 for zlib wrapping, -15
// for raw deflate data, 15 + 16 for one gzip member.
std::string Deflated(std::string_view bytes, int windowBits);

}  // namespace kestrow::test
