// The per-user registry as the settings store sees it: the program's key under HKEY_CURRENT_USER,
// its subkeys and their typed values, reached through calls shaped like the Windows registry's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrow::platform {

// Value types carry the Windows type numbers, so that a hive keeps them whatever they are.
using ValueType = std::uint32_t;
inline constexpr ValueType RegSz = 1;
inline constexpr ValueType RegExpandSz = 2;
inline constexpr ValueType RegBinary = 3;
inline constexpr ValueType RegDword = 4;

// The program's key, Software\Quorvil\Kestrow, as seen from HKEY_CURRENT_USER.
inline constexpr const char* ProgramKeyName = "Software\\Quorvil\\Kestrow";

// An open key. Valid from the call that gave it until CloseKey.
enum class Key : std::uint32_t {};

enum class Access { All, Read };

struct CreatedKey {
  Key Handle;
  bool NewlyCreated = false;  // the key did not exist before this call
};

struct ValueInfo {
  ValueType Type = 0;
  std::uint32_t Size = 0;  // bytes of data, a string's terminating NUL included
};

class Registry {
 public:
  virtual ~Registry() = default;

  // Opens the program's key with full access, creating it when absent (RegCreateKeyExA). Tells
  // whether this call created it. Nothing when the key can be neither opened nor created.
  virtual std::optional<CreatedKey> CreateProgramKey() = 0;

  // Makes sure the subkey `name` of `parent` exists, creating it when absent (RegCreateKeyExA,
  // with the key it gives closed at once). False when it does not exist afterwards.
  virtual bool CreateSubkey(Key parent, const std::string& name) = 0;

  // Opens the existing subkey `name` of `parent` (RegOpenKeyExA). Nothing when it is absent or the
  // access asked for is refused; a caller refused Access::All may still be granted Access::Read.
  virtual std::optional<Key> OpenSubkey(Key parent, const std::string& name, Access access) = 0;

  // The type and size of the value `name` of `key` (RegQueryValueExA without a buffer). Nothing
  // when the value is absent or cannot be learned.
  virtual std::optional<ValueInfo> QueryValue(Key key, const std::string& name) = 0;

  // The data of the value `name` of `key`, at most `size` bytes (RegQueryValueExA with a buffer).
  // Nothing when the fetch fails, the data having grown beyond `size` included.
  virtual std::optional<std::string> FetchValue(Key key, const std::string& name,
                                                std::uint32_t size) = 0;

  // Stores `text` as the REG_SZ value `name` of `key`: its bytes and a terminating NUL, so the
  // size is its length + 1 (RegSetValueExA). False when the value could not be stored; the value
  // then holds what it held before.
  virtual bool SetStringValue(Key key, const std::string& name, std::string_view text) = 0;

  // Makes every change made so far through `key` and its subkeys lasting before it returns
  // (RegFlushKey): afterwards they survive the program's end, a crash and a power cut, and every
  // other process sees them. False when that fails; changes that were not yet lasting may then be
  // lost, while those an earlier flush made lasting stay.
  virtual bool FlushKey(Key key) = 0;

  // Closes a key given by one of the calls above (RegCloseKey). The key is invalid afterwards.
  // Closing undoes no change made through it: what no flush has made lasting yet the store writes
  // when it sees fit, with no report of how that went.
  virtual void CloseKey(Key key) = 0;

  // The path of the file that keeps the keys (UTF-8), for messages that must say where to look;
  // empty for a store that is no file of the user's, such as the Windows registry.
  virtual std::string StoreFile() const { return {}; }
};

}  // namespace kestrow::platform
