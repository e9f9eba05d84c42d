// The copied ledger: a case-insensitive ordered set of "name,stamp" entries, case twins kept apart,
// with an index by exact name, so that the already-copied test stays constant-time in folders of
// any size.
#include "engine/Ledger.h"

#include <algorithm>

#include "engine/AsciiCase.h"

namespace kestrow::engine {

// One walk: the first difference after folding decides, then the length, and only then the first
// exact difference. Bytes compare as unsigned, so bytes of multi-byte characters sort after ASCII.
bool LedgerOrder::operator()(const std::string& left, const std::string& right) const {
  const std::size_t common = std::min(left.size(), right.size());
  int exactOrder = 0;
  for (std::size_t i = 0; i < common; ++i) {
    const auto leftByte = static_cast<unsigned char>(left[i]);
    const auto rightByte = static_cast<unsigned char>(right[i]);
    const auto leftFolded = static_cast<unsigned char>(UpperCaseAsciiByte(left[i]));
    const auto rightFolded = static_cast<unsigned char>(UpperCaseAsciiByte(right[i]));
    if (leftFolded != rightFolded) return leftFolded < rightFolded;
    if (exactOrder == 0 && leftByte != rightByte) exactOrder = leftByte < rightByte ? -1 : 1;
  }
  if (left.size() != right.size()) return left.size() < right.size();
  return exactOrder < 0;
}

bool Ledger::Add(const std::string& name, const std::string& stamp) {
  const auto [entry, added] = entries_.insert(name + "," + stamp);
  if (added) by_name_.emplace(NamePart(*entry), entry);
  return added;
}

std::optional<std::string_view> Ledger::StampOf(const std::string& name) const {
  const auto found = FirstNamed(name);
  if (found == by_name_.end()) return std::nullopt;
  return StampPart(*found->second);
}

void Ledger::Remove(const std::string& name) {
  const auto found = FirstNamed(name);
  if (found == by_name_.end()) return;
  // The index key views the entry's text, so the index goes first.
  const auto entry = found->second;
  by_name_.erase(found);
  entries_.erase(entry);
}

void Ledger::ForEach(const std::function<void(const std::string& entry)>& visit) const {
  for (const std::string& entry : entries_) visit(entry);
}

std::string_view Ledger::NamePart(std::string_view entry) {
  return entry.substr(0, entry.rfind(','));
}

std::string_view Ledger::StampPart(std::string_view entry) {
  const std::size_t comma = entry.rfind(',');
  return comma == std::string_view::npos ? std::string_view() : entry.substr(comma + 1);
}

Ledger::NameIndex::const_iterator Ledger::FirstNamed(std::string_view name) const {
  const auto [first, last] = by_name_.equal_range(name);
  const auto comesEarlier = [this](const auto& left, const auto& right) {
    return entries_.key_comp()(*left.second, *right.second);
  };
  const auto earliest = std::min_element(first, last, comesEarlier);
  return earliest == last ? by_name_.end() : earliest;
}

}  // namespace kestrow::engine
