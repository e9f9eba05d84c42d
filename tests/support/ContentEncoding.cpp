// The encoders behind ContentEncoding.h: zlib, and brotli and zstd where the build has them.
#include "tests/support/ContentEncoding.h"

#include <zlib.h>
#if KESTROW_HAVE_BROTLI
#include <brotli/encode.h>
#endif
#if KESTROW_HAVE_ZSTD
#include <zstd.h>
#endif

#include <stdexcept>

namespace kestrow::test {

using engine::ContentCoding;

// KESTROW_HAVE_BROTLI and KESTROW_HAVE_ZSTD appear in plain ifs as well as in #if, so the build
// must define each as 0 or 1. The order is Identity, Gzip, Deflate, then whichever of Brotli and
// Zstd exist.
std::vector<ContentCoding> DecodableCodings() {
  std::vector<ContentCoding> codings = {ContentCoding::Identity, ContentCoding::Gzip,
                                        ContentCoding::Deflate};
  if (KESTROW_HAVE_BROTLI) codings.push_back(ContentCoding::Brotli);
  if (KESTROW_HAVE_ZSTD) codings.push_back(ContentCoding::Zstd);
  return codings;
}

const char* CodingName(ContentCoding coding) {
  switch (coding) {
    case ContentCoding::Identity: return "identity";
    case ContentCoding::Gzip: return "gzip";
    case ContentCoding::Deflate: return "deflate";
    case ContentCoding::Brotli: return "br";
    case ContentCoding::Zstd: return "zstd";
  }
  // Reached only for a value that matches no enumerator.
  return "?";
}

std::string Deflated(std::string_view bytes, int windowBits) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::logic_error("deflateInit2");
  // Sized by deflateBound, so one deflate call with Z_FINISH must reach Z_STREAM_END. Any other
  // result throws, after deflateEnd has freed the stream.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  // zlib's next_in is not const, but deflate only reads through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::logic_error("deflate");
  return out;
}

std::string Encoded(ContentCoding coding, std::string_view bytes) {
  switch (coding) {
    case ContentCoding::Identity: return std::string(bytes);
    // 15 + 16 = 31 tells zlib to write a gzip header and trailer instead of the zlib wrapper.
    case ContentCoding::Gzip: return Deflated(bytes, 15 + 16);
    case ContentCoding::Deflate: return Deflated(bytes, 15);
    case ContentCoding::Brotli: {
#if KESTROW_HAVE_BROTLI
      std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
      // Going in, this is the buffer's capacity; coming out, it is the number of bytes actually
      // written, which the resize then keeps.
      std::size_t size = out.size();
      if (BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                &size, reinterpret_cast<std::uint8_t*>(out.data())) == BROTLI_FALSE)
        throw std::logic_error("BrotliEncoderCompress");
      out.resize(size);
      return out;
#else
      break;
#endif
    }
    case ContentCoding::Zstd: {
#if KESTROW_HAVE_ZSTD
      std::string out(ZSTD_compressBound(bytes.size()), '\0');
      // Level 3. ZSTD_isError tells a real size from an error code.
      const std::size_t size = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3);
      if (ZSTD_isError(size)) throw std::logic_error("ZSTD_compress");
      out.resize(size);
      return out;
#else
      break;
#endif
    }
  }
  // Identity, Gzip and Deflate always return above, so only Brotli or Zstd without an encoder, or
  // a value matching no enumerator, gets here.
  throw std::logic_error(std::string("no encoder for ") + CodingName(coding));
}

}  // namespace kestrow::test
