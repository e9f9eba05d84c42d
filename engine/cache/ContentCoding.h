// The content codings a cached body may have been sent with, undone with zlib, brotli and zstd, so
// that a copy holds the file itself rather than what travelled over the wire. A build without
// brotli or zstd (the Windows one) cannot undo br or zstd: such a body is one it cannot decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/FileSystem.h"

namespace kestrow::engine {

enum class ContentCoding { Identity, Gzip, Deflate, Brotli, Zstd };

// The coding a Content-Encoding value names ("" and "identity" are none); nothing for a coding
// this build cannot undo, or for more than one coding.
std::optional<ContentCoding> CodingNamed(const std::string& contentEncoding);

// Gives the next piece of the coded body: a view that stays valid until the next call, empty at
// its end; nothing when it cannot be read.
struct BodyPiece {
  const unsigned char* Bytes = nullptr;
  std::size_t Count = 0;
};
using BodyReader = std::function<std::optional<BodyPiece>()>;

// Undoes `coding` on the body `read` gives, handing the result to `sink`. False when a read fails,
// when the coded data is damaged or ends early or goes on past its end, or when the sink refuses
// a piece.
bool Decode(ContentCoding coding, const BodyReader& read, platform::ByteSink& sink);

// Undoes `coding` on a body handed to it piece by piece, handing the result to `target`. Write
// gives false once the coded data is damaged, goes on past its end, or `target` refuses a piece.
class DecodingSink final : public platform::ByteSink {
 public:
  DecodingSink(ContentCoding coding, platform::ByteSink& target);
  ~DecodingSink() override;
  DecodingSink(const DecodingSink&) = delete;
  DecodingSink& operator=(const DecodingSink&) = delete;

  bool Write(const unsigned char* bytes, std::size_t count) override;
  // True when what was handed over so far is a whole body and nothing failed.
  bool Whole() const;

 private:
  struct Decoder;
  std::unique_ptr<Decoder> decoder_;
  platform::ByteSink& target_;
  bool ended_;
  bool failed_ = false;
};

}  // namespace kestrow::engine
