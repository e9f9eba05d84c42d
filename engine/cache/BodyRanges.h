// A body a cache keeps in pieces, the answers to a media player's range requests: whether the
// pieces cover the body whole, and the body joined from them in order, streamed, each piece
// checked as its format checks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/FileSystem.h"

namespace kestrow::engine {

// Where one piece's bytes lie in the body.
struct HeldRange {
  std::int64_t Offset = 0;
  std::int64_t Length = 0;
};

// True when every byte of [0, total) lies in some piece, whatever their order and overlaps.
bool CoversWhole(std::vector<HeldRange> pieces, std::int64_t total);

// Writes the whole of piece `index` to `target` in order, checking it as its format does; false
// when it cannot be read, fails its check, or `target` refuses a part.
using PieceWriter = std::function<bool(std::size_t index, platform::ByteSink& target)>;

// Writes the body [0, total) to `target`, each byte from the first piece (by offset) that holds
// it: a piece that adds bytes is written whole through `writePiece`, so that its check covers it,
// and only the bytes not yet written pass on; a piece that adds none is not read. False at a gap,
// or when a piece fails or gives other than its length; then what `target` got is to be thrown
// away.
bool JoinPieces(const std::vector<HeldRange>& pieces, std::int64_t total,
                const PieceWriter& writePiece, platform::ByteSink& target);

}  // namespace kestrow::engine
