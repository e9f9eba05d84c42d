// The ledger of files known to be in the copy folder: entries "name,stamp", kept in ascending
// case-insensitive order, with entries equal but for letter case (case twins, two files on a
// case-sensitive file system) ordered by their exact bytes; an entry it already holds is refused.
// An index by exact name part stands in for walks: asking after a name costs no walk yet gives the
// entry a walk from the first position would meet first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrow::engine {

// Byte comparison with the ASCII letters folded to upper case; texts equal so are compared by their
// exact bytes.
struct LedgerOrder {
  bool operator()(std::string_view left, std::string_view right) const;
};

class Ledger {
 public:
  // An entry found by name, good until the ledger next changes.
  struct Match {
    std::uint32_t Entry;
    std::string_view Stamp;
  };

  // Adds name + "," + stamp at its place in the order. Gives false, and changes nothing, when that
  // very entry is already held.
  bool Add(const std::string& name, const std::string& stamp);

  std::size_t Count() const { return count_; }

  // Makes room for `entries` more entries of `textBytes` bytes in all, so that a ledger filled at
  // once grows no buffer twice over.
  void Reserve(std::size_t entries, std::size_t textBytes);

  // The first entry, in ledger order, whose name part equals `name` byte for byte, if any.
  std::optional<Match> Find(std::string_view name) const;

  // The stamp part of Find(name)'s entry. The view lasts until the ledger next changes.
  std::optional<std::string_view> StampOf(const std::string& name) const;

  // Removes the entry a Find on the unchanged ledger gave.
  void Remove(const Match& match);
  // Removes the entry StampOf(name) reads from; nothing when there is none.
  void Remove(const std::string& name);

  // Every entry in ledger order.
  void ForEach(const std::function<void(const std::string& entry)>& visit) const;

  // Name part and stamp part of an entry: the text before and after its last ",".
  static std::string_view NamePart(std::string_view entry);
  static std::string_view StampPart(std::string_view entry);

 private:
  // Where an entry's text lies in text_; a removed entry keeps its place with kRemoved as offset.
  struct Span {
    std::uint32_t Offset;
    std::uint32_t Length;
  };
  static constexpr std::uint32_t kRemoved = UINT32_MAX;
  static constexpr std::uint32_t kEmptySlot = UINT32_MAX;

  std::string_view EntryText(std::uint32_t entry) const;
  std::size_t HomeSlot(std::string_view name) const;
  std::size_t NextSlot(std::size_t slot) const { return (slot + 1) & (slots_.size() - 1); }
  // The slot holding `entry`, which must be indexed.
  std::size_t SlotOf(std::uint32_t entry) const;
  void IndexEntry(std::uint32_t entry);
  void UnindexSlot(std::size_t slot);
  // Room for `more` entries at no more than half the slots in use.
  void GrowIndexIfFull(std::size_t more = 1);
  // Drops the text of removed entries once it outweighs the text still in use.
  void CompactIfSparse();

  // Entries back to back, in the order they were added: a few bytes over their text each, where a
  // node per entry would cost several times the text itself.
  std::string text_;
  std::vector<Span> spans_;
  // Open addressing by the hash of the exact name part, probing linearly; each slot holds an index
  // into spans_. Entries sharing a name part (they differ in their stamps) sit in the same run.
  std::vector<std::uint32_t> slots_;
  std::size_t count_ = 0;
};

}  // namespace kestrow::engine
