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

// One change to a hive: a key made, or a value set in a key (made first when absent).
struct HiveChange {
  std::string KeyPath;
  std::optional<HiveValue> Value;  // nothing when the change made the key alone
};

// Makes `change` in `hive`: the key is added at the end when absent, the value replaces one of its
// name or is added after the others.
void ApplyChange(Hive& hive, const HiveChange& change);

// A Registry over a hive held in memory. Changes are made in memory at once and remembered; a
// flush (FlushKey, or closing the last open key) offers the ones made since the previous flush to
// Commit together. A flush Commit refuses undoes them, so the hive in memory is again the one of
// the last accepted flush. Setting a value to what it already holds, type included, is no change.
// A program key CreateProgramKey makes is flushed at once, so a hive that can keep nothing refuses
// it. Both accesses are always granted.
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
  bool FlushKey(Key key) override;
  void CloseKey(Key key) override;

  // The hive as this registry read it, with every change made through it since.
  const Hive& Contents() const { return hive_; }
  // Keys given out and not closed yet.
  std::size_t OpenKeyCount() const { return open_keys_.size(); }

 protected:
  // Makes `changes`, in order, lasting; `hive` is the hive in memory with them made. False refuses
  // them all. The hive in memory needs nothing more, so this one accepts every change.
  virtual bool Commit(const Hive& hive, const std::vector<HiveChange>& changes);

 private:
  HiveKey* FindKey(const std::string& path);
  HiveKey* KeyOf(Key key);
  const HiveValue* FindValue(Key key, const std::string& name);
  Key Open(const std::string& path);
  void Change(HiveChange change);
  bool Flush();

  Hive hive_;
  Hive flushed_;                    // the hive as the last accepted flush left it
  std::vector<HiveChange> pending_;  // changes made since then, in order
  std::map<std::uint32_t, std::string> open_keys_;  // handle -> key path
  std::uint32_t next_handle_ = 1;
};

// Where the per-user hive lives: $XDG_CONFIG_HOME/Quorvil/Kestrow.reg, or ~/.config/Quorvil/
// Kestrow.reg when XDG_CONFIG_HOME is unset or not an absolute path. Empty when HOME is not an
// absolute path either.
std::string PerUserHivePath();

// A hive is a few kilobytes; a larger file is not one of ours.
inline constexpr std::size_t MaxHiveFileSize = 1024 * 1024;

// The hive kept in one file of at most MaxHiveFileSize bytes. A flush writes it under an flock on
// the file's name + ".lock": the file is read again, this registry's changes since the previous
// flush are made in what it holds (so changes another process made meanwhile stay), and the whole
// hive goes to an unnamed temporary file beside it, is synced, and takes the file's name by a
// rename. The file therefore always holds a whole hive, the one before a flush or the one after,
// and a killed writer leaves nothing behind that the next one under the lock does not remove.
class HiveFile final : public HiveRegistry {
 public:
  // Reads the hive at `path` now, never waiting on a fifo nor reading on into an endless file; a
  // missing file is an empty hive. Anything else that holds no hive (a file too large, a fifo, a
  // device, a link to one, text that is no hive) is moved aside under a new name (never
  // overwritten) and the hive starts empty, which TakeNotice then tells. A file that can be
  // neither read nor moved aside, and a folder, which is left where it stands, make the hive
  // unavailable, which TakeNotice tells too; so does an empty path, without a notice. In an
  // unavailable hive the program's key can be neither opened nor created and nothing is written.
  explicit HiveFile(std::string path);

  // Once, when reading found something the user must hear of: a message (UTF-8) that names the
  // file, and where it now lies when it was moved aside.
  std::optional<std::string> TakeNotice();

  // The file's path.
  std::string StoreFile() const override;

 protected:
  // Folders made on the way get mode 0700, the file 0600. Refused when the file that stands there
  // by then cannot be read or holds no hive: it is never overwritten.
  bool Commit(const Hive& hive, const std::vector<HiveChange>& changes) override;

 private:
  struct Loaded;
  static Loaded Load(std::string path);
  explicit HiveFile(Loaded loaded);

  std::string path_;
  bool available_ = false;
  std::optional<std::string> notice_;
};

}  // namespace kestrow::platform
