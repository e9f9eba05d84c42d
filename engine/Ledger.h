// The ledger of files known to be in the copy folder: entries "name,stamp", kept in ascending
// case-insensitive order, with entries equal but for letter case (case twins, two files on a
// case-sensitive file system) ordered by their exact bytes; an entry it already holds is refused.
// Beside the order it keeps an index by exact name part, so asking after a name costs no walk yet
// gives the entry a walk from the first position would meet first.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrow::engine {

// Byte comparison with the ASCII letters folded to upper case; texts equal so are compared by their
// exact bytes.
struct LedgerOrder {
  bool operator()(const std::string& left, const std::string& right) const;
};

class Ledger {
 public:
  Ledger() = default;
  // The index points into the entries, so a copy would point into the wrong ledger.
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  // Adds name + "," + stamp at its place in the order. Gives false, and changes nothing, when that
  // very entry is already held.
  bool Add(const std::string& name, const std::string& stamp);

  std::size_t Count() const { return entries_.size(); }

  // The stamp part of the first entry, in ledger order, whose name part equals `name` byte for
  // byte, if any. The view lasts until that entry is removed.
  std::optional<std::string_view> StampOf(const std::string& name) const;

  // Removes the entry StampOf(name) reads from; nothing when there is none.
  void Remove(const std::string& name);

  // Every entry in ledger order.
  void ForEach(const std::function<void(const std::string& entry)>& visit) const;

  // Name part and stamp part of an entry: the text before and after its last ",".
  static std::string_view NamePart(std::string_view entry);
  static std::string_view StampPart(std::string_view entry);

 private:
  using Entries = std::set<std::string, LedgerOrder>;
  // Name part (viewing the entry's own text) to entry. Several entries may share a name part when
  // they differ in their stamps, so the index keeps them all.
  using NameIndex = std::unordered_multimap<std::string_view, Entries::const_iterator>;

  // The indexed entry named `name` that comes first in ledger order, or the index's end.
  NameIndex::const_iterator FirstNamed(std::string_view name) const;

  Entries entries_;
  NameIndex by_name_;
};

}  // namespace kestrow::engine
