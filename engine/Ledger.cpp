// The copied ledger: "name,stamp" entries in one block of text, an open-addressing index by exact
// name, and the case-insensitive order drawn up when someone asks for the entries in order, so that
// the already-copied test stays constant-time and an entry costs little more than its text.
#include "engine/Ledger.h"

#include <algorithm>
#include <utility>

#include "platform/AsciiText.h"

namespace kestrow::engine {

// One walk: the first difference after folding decides, then the length, and only then the first
// exact difference. Bytes compare as unsigned, so bytes of multi-byte characters sort after ASCII.
bool LedgerOrder::operator()(std::string_view left, std::string_view right) const {
  const std::size_t common = std::min(left.size(), right.size());
  int exactOrder = 0;
  for (std::size_t i = 0; i < common; ++i) {
    const auto leftByte = static_cast<unsigned char>(left[i]);
    const auto rightByte = static_cast<unsigned char>(right[i]);
    const auto leftFolded = static_cast<unsigned char>(platform::UpperCaseAsciiByte(left[i]));
    const auto rightFolded = static_cast<unsigned char>(platform::UpperCaseAsciiByte(right[i]));
    if (leftFolded != rightFolded) return leftFolded < rightFolded;
    if (exactOrder == 0 && leftByte != rightByte) exactOrder = leftByte < rightByte ? -1 : 1;
  }
  if (left.size() != right.size()) return left.size() < right.size();
  return exactOrder < 0;
}

namespace {

constexpr std::size_t kFirstIndexSlots = 64;

}  // namespace

// The entry is written in place and taken back if it is already held; the one probe that looks
// for it ends at the empty slot it then takes.
bool Ledger::Add(const std::string& name, const std::string& stamp) {
  GrowIndexIfFull();
  const std::size_t offset = text_.size();
  text_.append(name).append(1, ',').append(stamp);
  const std::string_view entry = std::string_view(text_).substr(offset);
  std::size_t slot = HomeSlot(NamePart(entry));
  for (; slots_[slot] != kEmptySlot; slot = NextSlot(slot)) {
    if (EntryText(slots_[slot]) != entry) continue;
    text_.resize(offset);
    return false;
  }
  spans_.push_back(Span{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(entry.size())});
  slots_[slot] = static_cast<std::uint32_t>(spans_.size() - 1);
  ++count_;
  return true;
}

void Ledger::Reserve(std::size_t entries, std::size_t textBytes) {
  spans_.reserve(spans_.size() + entries);
  text_.reserve(text_.size() + textBytes);
  GrowIndexIfFull(entries);
}

std::optional<Ledger::Match> Ledger::Find(std::string_view name) const {
  if (slots_.empty()) return std::nullopt;
  std::optional<Match> first;
  std::string_view firstText;
  for (std::size_t slot = HomeSlot(name); slots_[slot] != kEmptySlot; slot = NextSlot(slot)) {
    const std::string_view text = EntryText(slots_[slot]);
    if (NamePart(text) != name || (first && !LedgerOrder()(text, firstText))) continue;
    first = Match{slots_[slot], StampPart(text)};
    firstText = text;
  }
  return first;
}

std::optional<std::string_view> Ledger::StampOf(const std::string& name) const {
  const std::optional<Match> found = Find(name);
  if (!found) return std::nullopt;
  return found->Stamp;
}

void Ledger::Remove(const Match& match) {
  UnindexSlot(SlotOf(match.Entry));
  spans_[match.Entry].Offset = kRemoved;
  --count_;
  CompactIfSparse();
}

void Ledger::Remove(const std::string& name) {
  if (const std::optional<Match> found = Find(name)) Remove(*found);
}

void Ledger::ForEach(const std::function<void(const std::string& entry)>& visit) const {
  std::vector<std::string_view> ordered;
  ordered.reserve(count_);
  for (std::uint32_t entry = 0; entry < spans_.size(); ++entry)
    if (spans_[entry].Offset != kRemoved) ordered.push_back(EntryText(entry));
  std::sort(ordered.begin(), ordered.end(), LedgerOrder());
  for (const std::string_view entry : ordered) visit(std::string(entry));
}

std::string_view Ledger::NamePart(std::string_view entry) {
  return entry.substr(0, entry.rfind(','));
}

std::string_view Ledger::StampPart(std::string_view entry) {
  const std::size_t comma = entry.rfind(',');
  return comma == std::string_view::npos ? std::string_view() : entry.substr(comma + 1);
}

std::string_view Ledger::EntryText(std::uint32_t entry) const {
  return std::string_view(text_).substr(spans_[entry].Offset, spans_[entry].Length);
}

std::size_t Ledger::HomeSlot(std::string_view name) const {
  return std::hash<std::string_view>()(name) & (slots_.size() - 1);
}

std::size_t Ledger::SlotOf(std::uint32_t entry) const {
  std::size_t slot = HomeSlot(NamePart(EntryText(entry)));
  while (slots_[slot] != entry) slot = NextSlot(slot);
  return slot;
}

void Ledger::IndexEntry(std::uint32_t entry) {
  std::size_t slot = HomeSlot(NamePart(EntryText(entry)));
  while (slots_[slot] != kEmptySlot) slot = NextSlot(slot);
  slots_[slot] = entry;
}

// Later slots of the run move back into the gap when their home allows it, so that no probe meets
// an empty slot before the entries it looks for and no slot has to be marked as once used.
void Ledger::UnindexSlot(std::size_t slot) {
  std::size_t gap = slot;
  for (std::size_t next = NextSlot(gap); slots_[next] != kEmptySlot; next = NextSlot(next)) {
    const std::size_t home = HomeSlot(NamePart(EntryText(slots_[next])));
    const std::size_t mask = slots_.size() - 1;
    // The entry may fill the gap when its home does not lie after the gap on its way to `next`.
    if (((next - home) & mask) >= ((next - gap) & mask)) {
      slots_[gap] = slots_[next];
      gap = next;
    }
  }
  slots_[gap] = kEmptySlot;
}

void Ledger::GrowIndexIfFull(std::size_t more) {
  if (2 * (count_ + more) <= slots_.size()) return;
  std::size_t size = std::max(kFirstIndexSlots, slots_.size());
  while (2 * (count_ + more) > size) size *= 2;
  slots_.assign(size, kEmptySlot);
  for (std::uint32_t entry = 0; entry < spans_.size(); ++entry)
    if (spans_[entry].Offset != kRemoved) IndexEntry(entry);
}

void Ledger::CompactIfSparse() {
  if (spans_.size() < 2 * count_ + kFirstIndexSlots) return;
  std::string text;
  std::vector<Span> spans;
  spans.reserve(count_);
  for (std::uint32_t entry = 0; entry < spans_.size(); ++entry) {
    if (spans_[entry].Offset == kRemoved) continue;
    spans.push_back(Span{static_cast<std::uint32_t>(text.size()), spans_[entry].Length});
    text += EntryText(entry);
  }
  text_ = std::move(text);
  spans_ = std::move(spans);
  slots_.clear();
  GrowIndexIfFull();
}

}  // namespace kestrow::engine
