// The registry hive: its model, the REGEDIT4 text it is kept in, a Registry over a hive in memory,
// and, on POSIX only, the per-user file that holds the program's hive between runs (Windows keeps
// the settings in its real registry instead).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

namespace kestrow::platform {

struct HiveValue {
  std::string Name;  // "" is the key's default value, written as @
  ValueType Type = RegSz;
  std::string Data;  // the bytes as stored; a string set through SetStringValue ends in its NUL

  bool operator==(const HiveValue&) const = default;
};

struct HiveKey {
  std::string Path;               // as on the key line, e.g. HKEY_CURRENT_USER\Software\Quorvil
  std::vector<HiveValue> Values;  // in file order, names unique

  bool operator==(const HiveKey&) const = default;
};

// Keys in file order, paths unique.
using Hive = std::vector<HiveKey>;

// The full path of the program's key in a hive.
inline constexpr const char* ProgramKeyPath = "HKEY_CURRENT_USER\\Software\\Quorvil\\Kestrow";

// The hive a REGEDIT4 text holds, or nothing when the text is not one. A key named on two key
// lines is one key; a value named twice in a key holds what its later line says.
std::optional<Hive> ParseHive(std::string_view text);

// The REGEDIT4 text of `hive`; ParseHive reads it back to an equal hive. Strings that are plain
// UTF-8 text stand quoted; every other value stands as hex bytes, so no byte is lost.
std::string SerializeHive(const Hive& hive);

// A Registry over a hive held in memory. Every change is offered to Commit; a change it refuses is
// undone, so the hive in memory is always the one Commit last accepted. Both accesses are always
// granted.
class HiveRegistry : public Registry {
 public:
  explicit HiveRegistry(Hive hive = {});

  std::optional<CreatedKey> CreateProgramKey() override;
  bool CreateSubkey(Key parent, const std::string& name) override;
  std::optional<Key> OpenSubkey(Key parent, const std::string& name, Access access) override;
  std::optional<ValueInfo> QueryValue(Key key, const std::string& name) override;
  std::optional<std::string> FetchValue(Key key, const std::string& name,
                                        std::uint32_t size) override;
  bool SetStringValue(Key key, const std::string& name, std::string_view text) override;
  void CloseKey(Key key) override;

  const Hive& Contents() const { return hive_; }
  // Keys given out and not closed yet.
  std::size_t OpenKeyCount() const { return open_keys_.size(); }

 protected:
  // Makes the hive, as it stands after a change, last. False refuses the change. The hive in
  // memory needs nothing more, so this one accepts every change.
  virtual bool Commit(const Hive& hive);

 private:
  HiveKey* FindKey(const std::string& path);
  HiveKey* KeyOf(Key key);
  const HiveValue* FindValue(Key key, const std::string& name);
  Key Open(const std::string& path);
  bool AddKey(const std::string& path);

  Hive hive_;
  std::map<std::uint32_t, std::string> open_keys_;  // handle -> key path
  std::uint32_t next_handle_ = 1;
};

// Where the per-user hive lives: $XDG_CONFIG_HOME/Quorvil/Kestrow.reg, or ~/.config/Quorvil/
// Kestrow.reg when XDG_CONFIG_HOME is unset or not an absolute path. Empty when HOME is not an
// absolute path either.
std::string PerUserHivePath();

// The hive kept in one file. Every accepted change is written at once: the whole hive goes to a
// temporary file beside it, is synced and renamed over it, under an flock on the file's name +
// ".lock", so the file always holds a whole hive, the one before a change or the one after.
class HiveFile final : public HiveRegistry {
 public:
  // Reads the hive at `path` now; a missing file is an empty hive. A file that holds no hive is
  // moved aside under a new name (never overwritten) and the hive starts empty, which
  // TakeSetAsideNotice then tells. A file that can be neither read nor moved aside, and an empty
  // path, leave the hive unavailable: the program's key can be neither opened nor created and
  // nothing is ever written.
  explicit HiveFile(std::string path);

  // After a file was moved aside, once: a message for the user (UTF-8) that names where it lies.
  std::optional<std::string> TakeSetAsideNotice();

 protected:
  // Folders made on the way get mode 0700, the file 0600.
  bool Commit(const Hive& hive) override;

 private:
  struct Loaded;
  static Loaded Load(std::string path);
  explicit HiveFile(Loaded loaded);

  std::string path_;
  bool available_ = false;
  std::optional<std::string> set_aside_notice_;
};

}  // namespace kestrow::platform
