// The pieces of a body joined in order of their offsets. Only the list of pieces is held; their
// bytes pass through to the target as they are read.
#include "engine/cache/BodyRanges.h"

#include <algorithm>
#include <numeric>

namespace kestrow::engine {
namespace {

// The piece indices in order of offset; of pieces at one offset, the one listed first first.
std::vector<std::size_t> ByOffset(const std::vector<HeldRange>& pieces) {
  std::vector<std::size_t> order(pieces.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
    return pieces[left].Offset < pieces[right].Offset;
  });
  return order;
}

// Passes on the bytes of one piece from `skip` to `end` (counted from the piece's start), and
// takes the rest without passing it on, so that the piece is still read whole.
class WindowSink final : public platform::ByteSink {
 public:
  WindowSink(platform::ByteSink& target, std::int64_t skip, std::int64_t end)
      : target_(target), skip_(skip), end_(end) {}
  bool Write(const unsigned char* bytes, std::size_t count) override {
    const auto given = static_cast<std::int64_t>(count);
    const std::int64_t from = std::clamp(skip_ - seen_, std::int64_t{0}, given);
    const std::int64_t to = std::clamp(end_ - seen_, std::int64_t{0}, given);
    seen_ += given;
    return from >= to || target_.Write(bytes + from, static_cast<std::size_t>(to - from));
  }
  std::int64_t Seen() const { return seen_; }

 private:
  platform::ByteSink& target_;
  std::int64_t skip_;
  std::int64_t end_;
  std::int64_t seen_ = 0;
};

}  // namespace

bool CoversWhole(std::vector<HeldRange> pieces, std::int64_t total) {
  std::sort(pieces.begin(), pieces.end(),
            [](const HeldRange& left, const HeldRange& right) { return left.Offset < right.Offset; });
  std::int64_t covered = 0;
  for (const HeldRange& piece : pieces) {
    if (covered >= total || piece.Offset > covered) break;
    covered = std::max(covered, piece.Offset + piece.Length);
  }
  return total > 0 && covered >= total;
}

bool JoinPieces(const std::vector<HeldRange>& pieces, std::int64_t total,
                const PieceWriter& writePiece, platform::ByteSink& target) {
  std::int64_t written = 0;
  for (const std::size_t index : ByOffset(pieces)) {
    const HeldRange& piece = pieces[index];
    if (written >= total || piece.Offset > written) break;
    const std::int64_t end = std::min(piece.Offset + piece.Length, total);
    if (end <= written) continue;
    WindowSink window(target, written - piece.Offset, end - piece.Offset);
    if (!writePiece(index, window) || window.Seen() != piece.Length) return false;
    written = end;
  }
  return total > 0 && written == total;
}

}  // namespace kestrow::engine
