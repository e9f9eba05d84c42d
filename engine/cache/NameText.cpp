// Decoding a name's bytes, and replacing what would make a name lie about itself.
#include "engine/cache/NameText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "platform/CodePage.h"

namespace kestrow::engine {
namespace {

struct CodePoint {
  char32_t Value = 0;
  std::size_t Bytes = 0;
};

// The character at `at` of `text`, strictly: no overlong form, no surrogate, nothing past
// U+10FFFF. Nothing for bytes that are no UTF-8.
std::optional<CodePoint> Utf8CharacterAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return CodePoint{lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - at < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = value << 6 | (next & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return std::nullopt;
  return CodePoint{value, length};
}

// Characters a reading of legacy bytes may give but no real name holds: the C1 controls and the
// private-use area the code page tables park unassigned and user-defined codes in.
bool IsMisreading(char32_t character) {
  return (character >= 0x80 && character <= 0x9F) || (character >= 0xE000 && character <= 0xF8FF);
}

bool IsAnyCharacter(char32_t) { return true; }

// How many characters `text` holds, each one `accepted`; nothing when it is no UTF-8 or holds
// another.
std::optional<std::size_t> CharacterCount(std::string_view text, bool (*accepted)(char32_t)) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) {
    const std::optional<CodePoint> character = Utf8CharacterAt(text, at);
    if (!character || !accepted(character->Value)) return std::nullopt;
    at += character->Bytes;
  }
  return count;
}

struct Reading {
  std::string Text;
  std::size_t Characters = 0;
};

// A code page's reading of legacy bytes, unless it gives a character no name holds.
std::optional<Reading> ReadingOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::optional<std::size_t> count =
      CharacterCount(*text, [](char32_t character) { return !IsMisreading(character); });
  if (!count) return std::nullopt;
  return Reading{*text, *count};
}

// EUC-JP's JIS X 0208 characters and half-width katakana as the Shift_JIS bytes of the same
// characters, so that one code page table reads both; nothing for bytes that are no EUC-JP, or
// that Shift_JIS cannot hold (JIS X 0212, after 0x8F).
std::optional<std::string> EucJpAsShiftJis(std::string_view bytes) {
  std::string shiftJis;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
      shiftJis.push_back(static_cast<char>(lead));
      continue;
    }
    if (++at == bytes.size()) return std::nullopt;
    const auto trail = static_cast<unsigned char>(bytes[at]);
    if (lead == 0x8E) {
      if (trail < 0xA1 || trail > 0xDF) return std::nullopt;
      shiftJis.push_back(static_cast<char>(trail));
      continue;
    }
    if (lead < 0xA1 || lead > 0xFE || trail < 0xA1 || trail > 0xFE) return std::nullopt;
    const int row = lead - 0x80;
    const int cell = trail - 0x80;
    shiftJis.push_back(static_cast<char>((row + 1) / 2 + (row <= 0x5E ? 0x70 : 0xB0)));
    shiftJis.push_back(
        static_cast<char>(cell + (row % 2 == 1 ? (cell >= 0x60 ? 0x20 : 0x1F) : 0x7E)));
  }
  return shiftJis;
}

std::string PercentEncodedAboveAscii(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x80) {
      text.push_back(byte);
    } else {
      text.push_back('%');
      text.push_back(kDigits[value >> 4]);
      text.push_back(kDigits[value & 0xF]);
    }
  }
  return text;
}

struct Range {
  char32_t First;
  char32_t Last;
};

// Controls, and the format characters that reorder text or show nothing: a name holding them
// shows as another name.
constexpr std::array kHiddenCharacters = std::to_array<Range>({
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},
    {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
    {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF9, 0xFFFB},   {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE007F},
});

bool IsHidden(char32_t character) {
  return std::any_of(kHiddenCharacters.begin(), kHiddenCharacters.end(), [&](const Range& range) {
    return range.First <= character && character <= range.Last;
  });
}

}  // namespace

std::string NameTextOf(std::string_view bytes) {
  if (CharacterCount(bytes, IsAnyCharacter)) return std::string(bytes);
  const std::optional<Reading> shiftJis = ReadingOf(platform::Cp932ToUtf8(bytes));
  const std::optional<std::string> eucAsShiftJis = EucJpAsShiftJis(bytes);
  const std::optional<Reading> eucJp =
      eucAsShiftJis ? ReadingOf(platform::Cp932ToUtf8(*eucAsShiftJis)) : std::nullopt;
  if (shiftJis && (!eucJp || shiftJis->Characters <= eucJp->Characters)) return shiftJis->Text;
  if (eucJp) return eucJp->Text;
  return PercentEncodedAboveAscii(bytes);
}

std::string WithoutHiddenCharacters(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::optional<CodePoint> character = Utf8CharacterAt(text, at);
    const std::size_t bytes = character ? character->Bytes : 1;
    if (character && IsHidden(character->Value))
      shown.push_back('_');
    else
      shown.append(text.substr(at, bytes));
    at += bytes;
  }
  return shown;
}

}  // namespace kestrow::engine
