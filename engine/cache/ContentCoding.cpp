// Streaming decoders over zlib (gzip, deflate), brotli and zstd: the coded body goes through in
// pieces and the result leaves in pieces, so neither is ever held whole.
#include "engine/cache/ContentCoding.h"

#include <zlib.h>
#if KESTROW_HAVE_BROTLI
#include <brotli/decode.h>
#endif
#if KESTROW_HAVE_ZSTD
#include <zstd.h>
#endif

#include <type_traits>
#include <variant>
#include <vector>

namespace kestrow::engine {
namespace {

constexpr std::size_t kOutputBytes = 64 * 1024;

enum class Fed { More, Ended, Failed };

bool Hand(platform::ByteSink& sink, const unsigned char* bytes, std::size_t count) {
  return count == 0 || sink.Write(bytes, count);
}

// "deflate" is meant as zlib data, but some servers send raw deflate data under that name: the
// two-byte zlib header tells them apart.
bool StartsWithZlibHeader(const unsigned char* bytes, std::size_t count) {
  return count >= 2 && (bytes[0] & 0x0F) == 8 && (bytes[0] * 256 + bytes[1]) % 31 == 0;
}

class Inflater {
 public:
  explicit Inflater(ContentCoding coding) : coding_(coding) {}
  ~Inflater() {
    if (started_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // The first bytes are held until there are enough to tell the kind of deflate data.
  Fed Feed(const unsigned char* bytes, std::size_t count, platform::ByteSink& sink) {
    if (started_) return Inflate(bytes, count, sink);
    held_.insert(held_.end(), bytes, bytes + count);
    if (coding_ == ContentCoding::Deflate && held_.size() < 2) return Fed::More;
    if (!Start(held_.data(), held_.size())) return Fed::Failed;
    return Inflate(held_.data(), held_.size(), sink);
  }

 private:
  // A gzip body may be several members one after another, as joined gzip files are; each is
  // decoded in turn, and the body is whole when the last one has ended. Deflate data is one stream.
  Fed Inflate(const unsigned char* bytes, std::size_t count, platform::ByteSink& sink) {
    stream_.next_in = const_cast<Bytef*>(bytes);
    stream_.avail_in = static_cast<uInt>(count);
    for (;;) {
      if (memberEnded_) {
        if (stream_.avail_in == 0) return Fed::Ended;
        if (coding_ != ContentCoding::Gzip || inflateReset(&stream_) != Z_OK) return Fed::Failed;
        memberEnded_ = false;
      }
      stream_.next_out = output_.data();
      stream_.avail_out = static_cast<uInt>(output_.size());
      const int result = inflate(&stream_, Z_NO_FLUSH);
      const std::size_t produced = output_.size() - stream_.avail_out;
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return Fed::Failed;
      if (!Hand(sink, output_.data(), produced)) return Fed::Failed;
      memberEnded_ = result == Z_STREAM_END;
      if (memberEnded_) continue;
      if (stream_.avail_in == 0 && stream_.avail_out > 0) return Fed::More;
      if (result == Z_BUF_ERROR && produced == 0) return Fed::Failed;
    }
  }

  bool Start(const unsigned char* bytes, std::size_t count) {
    // 15 + 32: a gzip or a zlib header, whichever comes; -15: raw deflate data.
    const int windowBits = coding_ == ContentCoding::Gzip ? 15 + 32
                           : StartsWithZlibHeader(bytes, count) ? 15
                                                                : -15;
    started_ = inflateInit2(&stream_, windowBits) == Z_OK;
    return started_;
  }

  ContentCoding coding_;
  z_stream stream_{};
  bool started_ = false;
  bool memberEnded_ = false;
  std::vector<unsigned char> held_;
  std::vector<unsigned char> output_ = std::vector<unsigned char>(kOutputBytes);
};

#if KESTROW_HAVE_BROTLI
class BrotliDecoder {
 public:
  BrotliDecoder() : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
  ~BrotliDecoder() {
    if (state_ != nullptr) BrotliDecoderDestroyInstance(state_);
  }
  BrotliDecoder(const BrotliDecoder&) = delete;
  BrotliDecoder& operator=(const BrotliDecoder&) = delete;

  Fed Feed(const unsigned char* bytes, std::size_t count, platform::ByteSink& sink) {
    if (state_ == nullptr) return Fed::Failed;
    const std::uint8_t* nextIn = bytes;
    std::size_t availableIn = count;
    for (;;) {
      std::uint8_t* nextOut = output_.data();
      std::size_t availableOut = output_.size();
      const BrotliDecoderResult result = BrotliDecoderDecompressStream(
          state_, &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
      if (result == BROTLI_DECODER_RESULT_ERROR) return Fed::Failed;
      if (!Hand(sink, output_.data(), output_.size() - availableOut)) return Fed::Failed;
      if (result == BROTLI_DECODER_RESULT_SUCCESS)
        return availableIn == 0 ? Fed::Ended : Fed::Failed;
      if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return Fed::More;
    }
  }

 private:
  BrotliDecoderState* state_;
  std::vector<unsigned char> output_ = std::vector<unsigned char>(kOutputBytes);
};
#endif

#if KESTROW_HAVE_ZSTD
// Several frames may follow one another; the body is whole when the last one has ended.
class ZstdDecoder {
 public:
  ZstdDecoder() : stream_(ZSTD_createDStream()) {
    if (stream_ != nullptr) ZSTD_initDStream(stream_);
  }
  ~ZstdDecoder() { ZSTD_freeDStream(stream_); }
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  // A frame that ends has given all it holds: calling again then would start on a next frame that
  // is not there, and its answer would hide that the body ended.
  Fed Feed(const unsigned char* bytes, std::size_t count, platform::ByteSink& sink) {
    if (stream_ == nullptr) return Fed::Failed;
    ZSTD_inBuffer input{bytes, count, 0};
    for (;;) {
      ZSTD_outBuffer output{output_.data(), output_.size(), 0};
      const std::size_t result = ZSTD_decompressStream(stream_, &output, &input);
      if (ZSTD_isError(result)) return Fed::Failed;
      if (!Hand(sink, output_.data(), output.pos)) return Fed::Failed;
      const bool frameEnded = result == 0;
      if (input.pos == input.size && (frameEnded || output.pos < output.size))
        return frameEnded ? Fed::Ended : Fed::More;
    }
  }

 private:
  ZSTD_DStream* stream_;
  std::vector<unsigned char> output_ = std::vector<unsigned char>(kOutputBytes);
};
#endif

class PassThrough {
 public:
  Fed Feed(const unsigned char* bytes, std::size_t count, platform::ByteSink& sink) {
    return Hand(sink, bytes, count) ? Fed::Ended : Fed::Failed;
  }
};

}  // namespace

std::optional<ContentCoding> CodingNamed(const std::string& contentEncoding) {
  if (contentEncoding.empty() || contentEncoding == "identity") return ContentCoding::Identity;
  if (contentEncoding == "gzip" || contentEncoding == "x-gzip") return ContentCoding::Gzip;
  if (contentEncoding == "deflate") return ContentCoding::Deflate;
  if (contentEncoding == "br" && KESTROW_HAVE_BROTLI) return ContentCoding::Brotli;
  if (contentEncoding == "zstd" && KESTROW_HAVE_ZSTD) return ContentCoding::Zstd;
  return std::nullopt;
}

// One decoder for the coding, or none for a coding this build cannot undo.
struct DecodingSink::Decoder {
  using Any = std::variant<std::monostate, PassThrough, Inflater
#if KESTROW_HAVE_BROTLI
                           , BrotliDecoder
#endif
#if KESTROW_HAVE_ZSTD
                           , ZstdDecoder
#endif
                           >;
  Any any;

  explicit Decoder(ContentCoding coding) {
    switch (coding) {
      case ContentCoding::Identity: any.emplace<PassThrough>(); break;
      case ContentCoding::Gzip:
      case ContentCoding::Deflate: any.emplace<Inflater>(coding); break;
      // A build without a decoder never names its coding, so no body reaches here with it.
      case ContentCoding::Brotli:
#if KESTROW_HAVE_BROTLI
        any.emplace<BrotliDecoder>();
#endif
        break;
      case ContentCoding::Zstd:
#if KESTROW_HAVE_ZSTD
        any.emplace<ZstdDecoder>();
#endif
        break;
    }
  }

  Fed Feed(const unsigned char* bytes, std::size_t count, platform::ByteSink& sink) {
    return std::visit(
        [&](auto& decoder) {
          if constexpr (std::is_same_v<std::decay_t<decltype(decoder)>, std::monostate>)
            return Fed::Failed;
          else
            return decoder.Feed(bytes, count, sink);
        },
        any);
  }
};

// A body with nothing in it is whole only when it was sent without a coding.
DecodingSink::DecodingSink(ContentCoding coding, platform::ByteSink& target)
    : decoder_(std::make_unique<Decoder>(coding)),
      target_(target),
      ended_(coding == ContentCoding::Identity) {}

DecodingSink::~DecodingSink() = default;

bool DecodingSink::Write(const unsigned char* bytes, std::size_t count) {
  if (failed_) return false;
  if (count == 0) return true;
  const Fed fed = decoder_->Feed(bytes, count, target_);
  failed_ = fed == Fed::Failed;
  ended_ = fed == Fed::Ended;
  return !failed_;
}

bool DecodingSink::Whole() const { return !failed_ && ended_; }

bool Decode(ContentCoding coding, const BodyReader& read, platform::ByteSink& sink) {
  DecodingSink decoding(coding, sink);
  for (;;) {
    const std::optional<BodyPiece> piece = read();
    if (!piece) return false;
    if (piece->Count == 0) return decoding.Whole();
    if (!decoding.Write(piece->Bytes, piece->Count)) return false;
  }
}

}  // namespace kestrow::engine
