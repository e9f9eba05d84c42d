// The REGEDIT4 reader and writer and the registry over a hive in memory: plain text work, the same
// on every system. The file that keeps the hive on POSIX is PosixHiveFile.cpp.
#include "platform/HiveFile.h"

#include <algorithm>
#include <utility>

namespace kestrow::platform {
namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr char kHexDigits[] = "0123456789abcdef";

// ---- Reading ----------------------------------------------------------------------------------

std::string_view TrimBlanks(std::string_view text) {
  // Only spaces, tabs and carriage returns are trimmed, so a line ending in CRLF reads the same as
  // one ending in LF; a line of blanks alone becomes empty.
  constexpr std::string_view blanks = " \t\r";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The lines of a text, blanks and a carriage return trimmed from both ends.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  // Each call returns the next line, split at '\n' and trimmed, or nothing once the text is used
  // up; a text ending in '\n' yields no empty line after its last one.
  std::optional<std::string_view> Next() {
    if (position_ >= text_.size()) return std::nullopt;
    std::size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos) end = text_.size();
    const std::string_view line = text_.substr(position_, end - position_);
    // When no '\n' remains, position_ moves one past the end, so the next call returns nothing.
    position_ = end + 1;
    return TrimBlanks(line);
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

// Upper and lower case are both read; -1 marks a character that is no hex digit.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One to eight hex digits and nothing else.
std::optional<std::uint32_t> ParseHexNumber(std::string_view digits) {
  // More than eight digits could overflow 32 bits, so they are refused; for example "ffffffff"
  // gives 0xFFFFFFFF, and "" or "1g" gives nothing.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// On a match, `text` is advanced past the prefix in place; otherwise it is left unchanged.
bool ConsumePrefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

struct Quoted {
  std::string Bytes;
  std::string_view Rest;  // what follows the closing quote
};

// A quoted string at the start of `text`, with \" and \\ undone; no other escape exists.
std::optional<Quoted> ReadQuoted(std::string_view text) {
  if (!ConsumePrefix(text, "\"")) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') return Quoted{std::move(bytes), text.substr(i + 1)};
    if (c == '\\') {
      // A backslash at the end of the text, or before anything but a quote or a backslash, makes
      // the string unreadable.
      if (++i == text.size() || (text[i] != '"' && text[i] != '\\')) return std::nullopt;
      c = text[i];
    }
    bytes += c;
  }
  // Reaching the end without a closing quote refuses the string.
  return std::nullopt;
}

// Comma-separated byte pairs; a line ending in "," + "\" goes on on the next line.
std::optional<std::string> ReadHexBytes(std::string_view text, Lines& lines) {
  std::string bytes;
  // "hex:" with nothing after it is a value of no bytes.
  if (text.empty()) return bytes;
  for (;;) {
    // Each byte needs exactly two digits, so "1,02" and a trailing "," both fail here.
    if (text.size() < 2) return std::nullopt;
    const int high = HexDigitValue(text[0]);
    const int low = HexDigitValue(text[1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
    text.remove_prefix(2);
    if (text.empty()) return bytes;
    if (!ConsumePrefix(text, ",")) return std::nullopt;
    // Continuation is only taken when "\" is all that is left after a comma; the next line is
    // already trimmed, so its indentation does not matter.
    if (text == "\\") {
      const std::optional<std::string_view> next = lines.Next();
      if (!next) return std::nullopt;
      text = *next;
    }
  }
}

// The lowest byte comes first; 0x12345678 becomes the bytes 78 56 34 12, the order DataText reads
// back.
std::string LittleEndian(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (char& byte : bytes) {
    byte = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
  return bytes;
}

// The data after "=": "text", dword:xxxxxxxx, hex:.. or hex(N):..
std::optional<HiveValue> ReadData(std::string_view text, Lines& lines) {
  if (text.starts_with("\"")) {
    std::optional<Quoted> quoted = ReadQuoted(text);
    if (!quoted || !quoted->Rest.empty()) return std::nullopt;
    // The NUL that ends a stored string is added here, so "ab" is stored as three bytes; anything
    // after the closing quote refuses the line.
    return HiveValue{{}, RegSz, std::move(quoted->Bytes) + '\0'};
  }
  if (ConsumePrefix(text, "dword:")) {
    const std::optional<std::uint32_t> number = ParseHexNumber(text);
    if (!number) return std::nullopt;
    return HiveValue{{}, RegDword, LittleEndian(*number)};
  }
  ValueType type = RegBinary;
  if (ConsumePrefix(text, "hex(")) {
    // The type number ends at the first "):", so "hex(7):00" gives type 7 and the bytes "00".
    const std::size_t close = text.find("):");
    if (close == std::string_view::npos) return std::nullopt;
    const std::optional<std::uint32_t> number = ParseHexNumber(text.substr(0, close));
    if (!number) return std::nullopt;
    type = *number;
    text.remove_prefix(close + 2);
  } else if (!ConsumePrefix(text, "hex:")) {
    return std::nullopt;
  }
  std::optional<std::string> bytes = ReadHexBytes(text, lines);
  if (!bytes) return std::nullopt;
  return HiveValue{{}, type, std::move(*bytes)};
}

// Builds the hive line by line, merging keys and values named twice.
class HiveBuilder {
 public:
  bool AddKeyLine(std::string_view line) {
    // The caller has checked the opening "["; "[]" and "[-...]" lines are refused.
    if (line.size() < 3 || !line.ends_with("]") || line[1] == '-') return false;
    const std::string path(line.substr(1, line.size() - 2));
    // A path seen before keeps its place and gets its later values merged in; a new one takes the
    // next index in hive_.
    const auto [found, added] = key_index_.try_emplace(path, hive_.size());
    if (added) {
      hive_.push_back(HiveKey{path, {}});
      // value_index_ grows with hive_, so the two are indexed alike.
      value_index_.emplace_back();
    }
    current_ = found->second;
    return true;
  }

  bool AddValueLine(std::string_view line, Lines& lines) {
    // A value line before any key line has no key to go into.
    if (!current_) return false;
    std::string name;
    // "@" and an empty quoted name both give the name "", so they name the same value.
    if (!ConsumePrefix(line, "@")) {
      std::optional<Quoted> quoted = ReadQuoted(line);
      if (!quoted) return false;
      name = std::move(quoted->Bytes);
      line = quoted->Rest;
    }
    if (!ConsumePrefix(line, "=")) return false;
    std::optional<HiveValue> value = ReadData(line, lines);
    if (!value) return false;
    value->Name = name;
    std::vector<HiveValue>& values = hive_[*current_].Values;
    // A second line for the same name replaces the value at its first position, so file order
    // follows the first mention.
    const auto [found, added] = value_index_[*current_].try_emplace(name, values.size());
    if (added) {
      values.push_back(std::move(*value));
    } else {
      values[found->second] = std::move(*value);
    }
    return true;
  }

  Hive Take() { return std::move(hive_); }

 private:
  Hive hive_;
  std::map<std::string, std::size_t> key_index_;
  std::vector<std::map<std::string, std::size_t>> value_index_;
  std::optional<std::size_t> current_;
};

// ---- Writing ----------------------------------------------------------------------------------

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    // These bounds apply only to the first continuation byte; the rest must lie in 80..BF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // E0 needs a second byte from A0 to exclude overlong forms, and ED one up to 9F to exclude
      // surrogates.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      // F0 needs a second byte from 90 to exclude overlong forms, and F4 one up to 8F to stay at
      // or below U+10FFFF.
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

// A string can stand quoted when it ends in its one NUL and the rest is printable UTF-8.
bool CanStandQuoted(const std::string& data) {
  // Control bytes, including any earlier NUL, a tab or a newline, rule out the quoted form, so a
  // quoted string never spans lines when Lines splits the text.
  if (data.empty() || data.back() != '\0') return false;
  const std::string_view text(data.data(), data.size() - 1);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return IsValidUtf8(text);
}

std::string QuotedText(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

std::string HexNumberText(std::uint32_t value, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  // Digits are written from the right, four bits each; HexNumberText(0x1F, 2) gives "1f".
  for (auto it = text.rbegin(); it != text.rend(); ++it, value >>= 4) *it = kHexDigits[value & 0xF];
  return text;
}

std::string HexList(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    if (!text.empty()) text += ',';
    text += HexNumberText(static_cast<unsigned char>(c), 2);
  }
  return text;
}

std::string TypeNumberText(ValueType type) {
  std::string text = HexNumberText(type, 8);
  // Leading zeros are dropped, but at least one digit is kept: type 0 gives "0", and 0x100 gives
  // "100".
  return text.substr(std::min(text.find_first_not_of('0'), text.size() - 1));
}

std::string DataText(const HiveValue& value) {
  // The stored NUL is left off here, because ReadData adds it back.
  if (value.Type == RegSz && CanStandQuoted(value.Data))
    return QuotedText(std::string_view(value.Data).substr(0, value.Data.size() - 1));
  if (value.Type == RegDword && value.Data.size() == 4) {
    std::uint32_t number = 0;
    // The bytes are read from the last one back; 78 56 34 12 gives "dword:12345678".
    for (auto it = value.Data.rbegin(); it != value.Data.rend(); ++it)
      number = number << 8 | static_cast<unsigned char>(*it);
    return "dword:" + HexNumberText(number, 8);
  }
  if (value.Type == RegBinary) return "hex:" + HexList(value.Data);
  // A string that cannot stand quoted, a DWORD not of four bytes, and any other type take this
  // form, which keeps the type number and every byte.
  return "hex(" + TypeNumberText(value.Type) + "):" + HexList(value.Data);
}

}  // namespace

// ---- ParseHive / SerializeHive ----------------------------------------------------------------

std::optional<Hive> ParseHive(std::string_view text) {
  Lines lines(text);
  // An empty text yields nothing here, which differs from kHeader, so it is refused; the header
  // must be the exact first line.
  if (lines.Next() != kHeader) return std::nullopt;
  HiveBuilder builder;
  while (const std::optional<std::string_view> line = lines.Next()) {
    // Blank lines and lines that start with ";" are skipped anywhere after the header.
    if (line->empty() || line->starts_with(";")) continue;
    const bool accepted =
        line->starts_with("[") ? builder.AddKeyLine(*line) : builder.AddValueLine(*line, lines);
    // One bad line refuses the whole text, so no partly read hive is ever returned.
    if (!accepted) return std::nullopt;
  }
  return builder.Take();
}

std::string SerializeHive(const Hive& hive) {
  std::string text = std::string(kHeader) + "\n\n";
  for (const HiveKey& key : hive) {
    text += "[" + key.Path + "]\n";
    for (const HiveValue& value : key.Values)
      text += (value.Name.empty() ? "@" : QuotedText(value.Name)) + "=" + DataText(value) + "\n";
    text += "\n";
  }
  return text;
}

// ---- HiveRegistry -----------------------------------------------------------------------------

void ApplyChange(Hive& hive, const HiveChange& change) {
  // The search is linear; ParseHive and this function both keep each path once.
  auto key = std::find_if(hive.begin(), hive.end(),
                          [&](const HiveKey& candidate) { return candidate.Path == change.KeyPath; });
  if (key == hive.end()) key = hive.insert(hive.end(), HiveKey{change.KeyPath, {}});
  if (!change.Value) return;
  std::vector<HiveValue>& values = key->Values;
  const auto value = std::find_if(values.begin(), values.end(), [&](const HiveValue& candidate) {
    return candidate.Name == change.Value->Name;
  });
  if (value == values.end()) {
    values.push_back(*change.Value);
  } else {
    *value = *change.Value;
  }
}

// flushed_ is declared after hive_, so it is built from hive_ that has already been filled.
HiveRegistry::HiveRegistry(Hive hive) : hive_(std::move(hive)), flushed_(hive_) {}

std::optional<CreatedKey> HiveRegistry::CreateProgramKey() {
  // An existing program key is only opened: no change is made and nothing is flushed.
  const bool existed = FindKey(ProgramKeyPath) != nullptr;
  if (!existed) {
    Change({ProgramKeyPath, std::nullopt});
    // The flush also carries any earlier changes not yet flushed; if it is refused, all of them
    // are undone.
    if (!Flush()) return std::nullopt;
  }
  return CreatedKey{Open(ProgramKeyPath), !existed};
}

bool HiveRegistry::CreateSubkey(Key parent, const std::string& name) {
  const HiveKey* parentKey = KeyOf(parent);
  if (parentKey == nullptr) return false;
  const std::string path = parentKey->Path + "\\" + name;
  // Making a subkey that exists is still a success; the new key stays pending until a flush and no
  // handle is opened for it.
  if (FindKey(path) == nullptr) Change({path, std::nullopt});
  return true;
}

// Access is ignored. Each call gives a new handle, even for a path that is already open.
std::optional<Key> HiveRegistry::OpenSubkey(Key parent, const std::string& name, Access) {
  const HiveKey* parentKey = KeyOf(parent);
  if (parentKey == nullptr) return std::nullopt;
  const std::string path = parentKey->Path + "\\" + name;
  if (FindKey(path) == nullptr) return std::nullopt;
  return Open(path);
}

std::optional<ValueInfo> HiveRegistry::QueryValue(Key key, const std::string& name) {
  const HiveValue* value = FindValue(key, name);
  if (value == nullptr) return std::nullopt;
  return ValueInfo{value->Type, static_cast<std::uint32_t>(value->Data.size())};
}

std::optional<std::string> HiveRegistry::FetchValue(Key key, const std::string& name,
                                                    std::uint32_t size) {
  const HiveValue* value = FindValue(key, name);
  // `size` is the room the caller has; data that fits returns at its own length.
  if (value == nullptr || value->Data.size() > size) return std::nullopt;
  return value->Data;
}

bool HiveRegistry::SetStringValue(Key key, const std::string& name, std::string_view text) {
  const HiveKey* hiveKey = KeyOf(key);
  if (hiveKey == nullptr) return false;
  HiveValue updated{name, RegSz, std::string(text) + '\0'};
  const HiveValue* current = FindValue(key, name);
  // The path is copied into the change before ApplyChange can add a key, which may move the vector
  // that hiveKey points into.
  if (current == nullptr || *current != updated) Change({hiveKey->Path, std::move(updated)});
  return true;
}

// Every pending change in the hive is flushed, not only those in this key.
bool HiveRegistry::FlushKey(Key key) { return KeyOf(key) != nullptr && Flush(); }

// Like the registry, which writes what was not flushed when it sees fit, the last close of a key
// writes what no flush has.
void HiveRegistry::CloseKey(Key key) {
  // Unknown handles erase nothing; the flush result is dropped, and a refusal still undoes the
  // pending changes.
  open_keys_.erase(static_cast<std::uint32_t>(key));
  if (open_keys_.empty()) Flush();
}

// Overrides make the changes lasting; here they already are in memory.
bool HiveRegistry::Commit(const Hive&, const std::vector<HiveChange>&) { return true; }

HiveKey* HiveRegistry::FindKey(const std::string& path) {
  for (HiveKey& key : hive_)
    if (key.Path == path) return &key;
  return nullptr;
}

HiveKey* HiveRegistry::KeyOf(Key key) {
  const auto open = open_keys_.find(static_cast<std::uint32_t>(key));
  // After a refused flush restores flushed_, a handle whose key was undone still maps to a path
  // but finds no key.
  return open == open_keys_.end() ? nullptr : FindKey(open->second);
}

const HiveValue* HiveRegistry::FindValue(Key key, const std::string& name) {
  const HiveKey* hiveKey = KeyOf(key);
  if (hiveKey == nullptr) return nullptr;
  for (const HiveValue& value : hiveKey->Values)
    if (value.Name == name) return &value;
  return nullptr;
}

Key HiveRegistry::Open(const std::string& path) {
  // Handles start at 1 and each call takes the next one.
  const std::uint32_t handle = next_handle_++;
  open_keys_.emplace(handle, path);
  return Key{handle};
}

void HiveRegistry::Change(HiveChange change) {
  // The change is made before it is recorded, so reads see it before any flush.
  ApplyChange(hive_, change);
  pending_.push_back(std::move(change));
}

bool HiveRegistry::Flush() {
  // With nothing pending, Commit is not called, so closing keys after reads alone writes nothing.
  if (pending_.empty()) return true;
  const bool accepted = Commit(hive_, pending_);
  pending_.clear();
  if (accepted) {
    flushed_ = hive_;
  } else {
    // A refusal puts back the hive of the last accepted flush, undoing every change made since.
    hive_ = flushed_;
  }
  return accepted;
}

}  // namespace kestrow::platform
