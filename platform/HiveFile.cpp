// The REGEDIT4 reader and writer, the registry over a hive in memory, and the hive file with its
// atomic replacement and the setting aside of a file that is no hive.
#include "platform/HiveFile.h"
#include "platform/PosixIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/Clock.h"

namespace kestrow::platform {
namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr char kHexDigits[] = "0123456789abcdef";

// ---- Reading ----------------------------------------------------------------------------------

std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\r";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The lines of a text, blanks and a carriage return trimmed from both ends.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  std::optional<std::string_view> Next() {
    if (position_ >= text_.size()) return std::nullopt;
    std::size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos) end = text_.size();
    const std::string_view line = text_.substr(position_, end - position_);
    position_ = end + 1;
    return TrimBlanks(line);
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One to eight hex digits and nothing else.
std::optional<std::uint32_t> ParseHexNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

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
      if (++i == text.size() || (text[i] != '"' && text[i] != '\\')) return std::nullopt;
      c = text[i];
    }
    bytes += c;
  }
  return std::nullopt;
}

// Comma-separated byte pairs; a line ending in "," + "\" goes on on the next line.
std::optional<std::string> ReadHexBytes(std::string_view text, Lines& lines) {
  std::string bytes;
  if (text.empty()) return bytes;
  for (;;) {
    if (text.size() < 2) return std::nullopt;
    const int high = HexDigitValue(text[0]);
    const int low = HexDigitValue(text[1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
    text.remove_prefix(2);
    if (text.empty()) return bytes;
    if (!ConsumePrefix(text, ",")) return std::nullopt;
    if (text == "\\") {
      const std::optional<std::string_view> next = lines.Next();
      if (!next) return std::nullopt;
      text = *next;
    }
  }
}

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
    return HiveValue{{}, RegSz, std::move(quoted->Bytes) + '\0'};
  }
  if (ConsumePrefix(text, "dword:")) {
    const std::optional<std::uint32_t> number = ParseHexNumber(text);
    if (!number) return std::nullopt;
    return HiveValue{{}, RegDword, LittleEndian(*number)};
  }
  ValueType type = RegBinary;
  if (ConsumePrefix(text, "hex(")) {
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
    if (line.size() < 3 || !line.ends_with("]") || line[1] == '-') return false;
    const std::string path(line.substr(1, line.size() - 2));
    const auto [found, added] = key_index_.try_emplace(path, hive_.size());
    if (added) {
      hive_.push_back(HiveKey{path, {}});
      value_index_.emplace_back();
    }
    current_ = found->second;
    return true;
  }

  bool AddValueLine(std::string_view line, Lines& lines) {
    if (!current_) return false;
    std::string name;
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
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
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
  return text.substr(std::min(text.find_first_not_of('0'), text.size() - 1));
}

std::string DataText(const HiveValue& value) {
  if (value.Type == RegSz && CanStandQuoted(value.Data))
    return QuotedText(std::string_view(value.Data).substr(0, value.Data.size() - 1));
  if (value.Type == RegDword && value.Data.size() == 4) {
    std::uint32_t number = 0;
    for (auto it = value.Data.rbegin(); it != value.Data.rend(); ++it)
      number = number << 8 | static_cast<unsigned char>(*it);
    return "dword:" + HexNumberText(number, 8);
  }
  if (value.Type == RegBinary) return "hex:" + HexList(value.Data);
  return "hex(" + TypeNumberText(value.Type) + "):" + HexList(value.Data);
}

// ---- The file ---------------------------------------------------------------------------------

std::string ParentFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// An exclusive flock on a lock file, held for the lifetime of the object.
class FileLock {
 public:
  explicit FileLock(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600)) {
    if (fd_ < 0) return;
    int result = 0;
    do result = flock(fd_, LOCK_EX);
    while (result != 0 && errno == EINTR);
    held_ = result == 0;
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool Held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

std::string LockPathOf(const std::string& hivePath) { return hivePath + ".lock"; }

// The name a writer gives its temporary file; only writers holding the lock have one.
std::string TemporaryPrefixOf(const std::string& hivePath) { return hivePath + ".new-"; }

struct FileContents {
  enum {
    Missing,     // nothing stands at the path
    Unreadable,  // a folder, or a file we may not read
    Unsuitable,  // no regular file (a fifo, a device, a link to one) or one too large for a hive
    Read,
  } Outcome = Unreadable;
  std::string Bytes;
};

// Opening does not wait for a writer to come to a fifo, and reading stops past the largest hive,
// so neither a fifo nor an endless device can hold the caller.
FileContents ReadHiveFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {FileContents::Missing, {}};
    return {errno == ENXIO ? FileContents::Unsuitable : FileContents::Unreadable, {}};
  }
  struct stat info {};
  FileContents contents{FileContents::Read, {}};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    contents.Outcome = FileContents::Unreadable;
  } else if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > MaxHiveFileSize) {
    contents.Outcome = FileContents::Unsuitable;
  }
  char buffer[8192];
  while (contents.Outcome == FileContents::Read) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      contents.Outcome = FileContents::Unreadable;
    } else if (contents.Bytes.size() + static_cast<std::size_t>(count) > MaxHiveFileSize) {
      contents.Outcome = FileContents::Unsuitable;  // it grew while we read it
    } else {
      contents.Bytes.append(buffer, static_cast<std::size_t>(count));
    }
  }
  close(fd);
  return contents;
}

// Makes every missing folder of `folder` with mode 0700; true when it is there afterwards.
bool MakeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    if (mkdir(folder.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Called under the lock, when no living writer has a temporary: any file of that naming was left
// by a writer that was killed, and nobody holds it open.
void RemoveStaleTemporaries(const std::string& hivePath) {
  const std::string folder = ParentFolder(hivePath);
  const std::string prefix = TemporaryPrefixOf(hivePath).substr(hivePath.rfind('/') + 1);
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    if (std::string_view(entry->d_name).starts_with(prefix))
      unlinkat(dirfd(listing), entry->d_name, 0);
  }
  closedir(listing);
}

// A file in `folder` that has no name until it is linked in: a writer killed before that leaves
// nothing. Where the file system has no such files, a named one of the writers' naming instead.
struct Temporary {
  int Fd = -1;
  std::string Name;  // empty while the file has no name
};

Temporary CreateTemporary(const std::string& hivePath) {
  const int unnamed = open(ParentFolder(hivePath).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) return {unnamed, {}};
  std::string name = TemporaryPrefixOf(hivePath) + "XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return {};
  return {fd, std::move(name)};
}

// Gives an unnamed temporary a name of the writers' naming, which the rename then takes over: a
// link cannot replace the hive. Under the lock no other writer has a temporary of that name.
bool NameTemporary(Temporary& temporary, const std::string& hivePath) {
  if (!temporary.Name.empty()) return true;
  std::string name = TemporaryPrefixOf(hivePath) + std::to_string(getpid());
  if (LinkUnnamed(temporary.Fd, AT_FDCWD, name) != 0) return false;
  temporary.Name = std::move(name);
  return true;
}

// The rename makes the new bytes appear whole or not at all; the sync before it keeps a crash from
// leaving the name on an empty file.
bool ReplaceAtomically(const std::string& path, std::string_view bytes) {
  Temporary temporary = CreateTemporary(path);
  if (temporary.Fd < 0) return false;
  bool written = WriteAll(temporary.Fd, bytes) && fchmod(temporary.Fd, 0600) == 0 &&
                 fsync(temporary.Fd) == 0 && NameTemporary(temporary, path);
  written = close(temporary.Fd) == 0 && written;
  if (!written || rename(temporary.Name.c_str(), path.c_str()) != 0) {
    if (!temporary.Name.empty()) unlink(temporary.Name.c_str());
    return false;
  }
  // The rename is done whatever the folder's sync says; it only hurries the new name to the disk.
  const int folder = open(ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}

std::string StampForFileName(const LocalDateTime& now) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", now.Year, now.Month, now.Day,
                now.Hour, now.Minute, now.Second);
  return text;
}

// Moves the file to a name of its own beside it, never replacing anything. Gives the new name.
std::optional<std::string> SetAside(const std::string& path) {
  const std::string base = path + ".unreadable-" + StampForFileName(SystemClock().Now());
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::string candidate = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0)
      return candidate;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::string SetAsideNotice(const std::string& path, const std::string& setAside) {
  return "設定ﾌｧｲﾙ " + path + " を読み込めないため " + setAside +
         " に移しました。既定の設定で起動します";
}

}  // namespace

// ---- ParseHive / SerializeHive ----------------------------------------------------------------

std::optional<Hive> ParseHive(std::string_view text) {
  Lines lines(text);
  if (lines.Next() != kHeader) return std::nullopt;
  HiveBuilder builder;
  while (const std::optional<std::string_view> line = lines.Next()) {
    if (line->empty() || line->starts_with(";")) continue;
    const bool accepted =
        line->starts_with("[") ? builder.AddKeyLine(*line) : builder.AddValueLine(*line, lines);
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

HiveRegistry::HiveRegistry(Hive hive) : hive_(std::move(hive)), flushed_(hive_) {}

std::optional<CreatedKey> HiveRegistry::CreateProgramKey() {
  const bool existed = FindKey(ProgramKeyPath) != nullptr;
  if (!existed) {
    Change({ProgramKeyPath, std::nullopt});
    if (!Flush()) return std::nullopt;
  }
  return CreatedKey{Open(ProgramKeyPath), !existed};
}

bool HiveRegistry::CreateSubkey(Key parent, const std::string& name) {
  const HiveKey* parentKey = KeyOf(parent);
  if (parentKey == nullptr) return false;
  const std::string path = parentKey->Path + "\\" + name;
  if (FindKey(path) == nullptr) Change({path, std::nullopt});
  return true;
}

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
  if (value == nullptr || value->Data.size() > size) return std::nullopt;
  return value->Data;
}

bool HiveRegistry::SetStringValue(Key key, const std::string& name, std::string_view text) {
  const HiveKey* hiveKey = KeyOf(key);
  if (hiveKey == nullptr) return false;
  HiveValue updated{name, RegSz, std::string(text) + '\0'};
  const HiveValue* current = FindValue(key, name);
  if (current == nullptr || *current != updated) Change({hiveKey->Path, std::move(updated)});
  return true;
}

bool HiveRegistry::FlushKey(Key key) { return KeyOf(key) != nullptr && Flush(); }

// Like the registry, which writes what was not flushed when it sees fit, the last close of a key
// writes what no flush has.
void HiveRegistry::CloseKey(Key key) {
  open_keys_.erase(static_cast<std::uint32_t>(key));
  if (open_keys_.empty()) Flush();
}

bool HiveRegistry::Commit(const Hive&, const std::vector<HiveChange>&) { return true; }

HiveKey* HiveRegistry::FindKey(const std::string& path) {
  for (HiveKey& key : hive_)
    if (key.Path == path) return &key;
  return nullptr;
}

HiveKey* HiveRegistry::KeyOf(Key key) {
  const auto open = open_keys_.find(static_cast<std::uint32_t>(key));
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
  const std::uint32_t handle = next_handle_++;
  open_keys_.emplace(handle, path);
  return Key{handle};
}

void HiveRegistry::Change(HiveChange change) {
  ApplyChange(hive_, change);
  pending_.push_back(std::move(change));
}

bool HiveRegistry::Flush() {
  if (pending_.empty()) return true;
  const bool accepted = Commit(hive_, pending_);
  pending_.clear();
  if (accepted) {
    flushed_ = hive_;
  } else {
    hive_ = flushed_;
  }
  return accepted;
}

// ---- HiveFile ---------------------------------------------------------------------------------

std::string PerUserHivePath() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && configHome[0] == '/')
    return std::string(configHome) + "/Quorvil/Kestrow.reg";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/Quorvil/Kestrow.reg";
  return {};
}

struct HiveFile::Loaded {
  std::string Path;
  Hive Contents;
  bool Available = false;
  std::optional<std::string> Notice;
};

HiveFile::HiveFile(std::string path) : HiveFile(Load(std::move(path))) {}

HiveFile::HiveFile(Loaded loaded)
    : HiveRegistry(std::move(loaded.Contents)),
      path_(std::move(loaded.Path)),
      available_(loaded.Available),
      set_aside_notice_(std::move(loaded.Notice)) {}

// Reads and sets aside under the lock, so a file another process has just written is never the
// one moved away. Without a lock (a folder we may not write) reading still works.
HiveFile::Loaded HiveFile::Load(std::string path) {
  if (path.empty()) return {};
  const FileLock lock(LockPathOf(path));
  if (lock.Held()) RemoveStaleTemporaries(path);
  const FileContents contents = ReadHiveFile(path);
  switch (contents.Outcome) {
    case FileContents::Missing:
      return {std::move(path), {}, true, {}};
    case FileContents::Unreadable:
      return {std::move(path), {}, false, {}};
    case FileContents::Unsuitable:
    case FileContents::Read:
      break;
  }
  if (contents.Outcome == FileContents::Read) {
    if (std::optional<Hive> hive = ParseHive(contents.Bytes))
      return {std::move(path), std::move(*hive), true, {}};
  }
  const std::optional<std::string> setAside = SetAside(path);
  if (!setAside) return {std::move(path), {}, false, {}};
  std::string notice = SetAsideNotice(path, *setAside);
  return {std::move(path), {}, true, std::move(notice)};
}

std::optional<std::string> HiveFile::TakeSetAsideNotice() {
  return std::exchange(set_aside_notice_, std::nullopt);
}

// What stands in the file now is the base, so that values another process stored since this one
// read the file are kept; a missing file takes the whole hive of this one.
bool HiveFile::Commit(const Hive& hive, const std::vector<HiveChange>& changes) {
  if (!available_ || !MakeFolders(ParentFolder(path_))) return false;
  const FileLock lock(LockPathOf(path_));
  if (!lock.Held()) return false;
  RemoveStaleTemporaries(path_);
  const FileContents contents = ReadHiveFile(path_);
  if (contents.Outcome == FileContents::Missing) return ReplaceAtomically(path_, SerializeHive(hive));
  if (contents.Outcome != FileContents::Read) return false;
  std::optional<Hive> current = ParseHive(contents.Bytes);
  if (!current) return false;
  for (const HiveChange& change : changes) ApplyChange(*current, change);
  return ReplaceAtomically(path_, SerializeHive(*current));
}

}  // namespace kestrow::platform
