// The ledger of files known to be in the copy folder: entries "name,stamp", kept in ascending
// case-insensitive order, refusing an entry equal to one it holds but for letter case. Beside the
// order it keeps an index by exact name part, so asking after a name costs no walk.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrow::engine {

// Byte comparison with the ASCII letters folded to upper case.
struct CaseInsensitiveLess {
  bool operator()(const std::string& left, const std::string& right) const;
};

class Ledger {
 public:
  // Adds name + "," + stamp at its place in the order. Gives false, and changes nothing, when an
  // entry comparing equal under the case-insensitive order is already held.
  bool Add(const std::string& name, const std::string& stamp);

  std::size_t Count() const { return entries_.size(); }

  // The stamp part of the entry whose name part equals `name` byte for byte, if any.
  std::optional<std::string_view> StampOf(const std::string& name) const;

  // Removes the entry whose name part equals `name` byte for byte; nothing when there is none.
  void Remove(const std::string& name);

  // Every entry in ledger order.
  void ForEach(const std::function<void(const std::string& entry)>& visit) const;

  // Name part and stamp part of an entry: the text before and after its last ",".
  static std::string_view NamePart(std::string_view entry);
  static std::string_view StampPart(std::string_view entry);

 private:
  using Entries = std::set<std::string, CaseInsensitiveLess>;
  Entries entries_;
  std::unordered_map<std::string, Entries::const_iterator> by_name_;
};

}  // namespace kestrow::engine
