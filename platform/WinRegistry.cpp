// The real registry under HKEY_CURRENT_USER, reached through the wide calls: names and string data
// are UTF-8 in the program and UTF-16 in the registry, so a value's size is counted in the
// registry's own bytes (two per character, the terminating NUL included).
#include <windows.h>

#include <algorithm>
#include <map>
#include <utility>

#include "platform/Registry.h"
#include "platform/UserRegistry.h"
#include "platform/WinText.h"

namespace kestrow::platform {
namespace {

// The program's key, as a path below HKEY_CURRENT_USER; CreateProgramKey opens it, or creates it
// when it is absent.
constexpr wchar_t kProgramKey[] = L"Software\\Quorvil\\Kestrow";

// Only these two types are taken as UTF-16 text by ProgramData; every other type passes through as
// raw bytes.
bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// String data in UTF-8, NULs kept where they stand; other data as its bytes.
std::optional<std::string> ProgramData(DWORD type, const std::string& bytes) {
  if (!IsText(type)) return bytes;
  // Each two bytes become one UTF-16 unit, so an odd last byte is left out of the text: 7 bytes
  // give 3 units.
  std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
  std::copy_n(bytes.data(), wide.size() * sizeof(wchar_t), reinterpret_cast<char*>(wide.data()));
  // The NUL the registry stores after the text is converted like any other character, so it stays
  // in the result.
  return Utf8FromWide(wide);
}

// Hands out Key numbers in place of HKEYs and keeps the mapping in open_keys_; each key it opens
// stays open until CloseKey or until this registry is destroyed.
class WinRegistry final : public Registry {
 public:
  WinRegistry() = default;
  // Closes every key that callers left open.
  ~WinRegistry() override {
    for (const auto& [handle, key] : open_keys_) RegCloseKey(key);
  }
  WinRegistry(const WinRegistry&) = delete;
  WinRegistry& operator=(const WinRegistry&) = delete;

  std::optional<CreatedKey> CreateProgramKey() override {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kProgramKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS)
      return std::nullopt;
    // disposition tells whether this very call made the key; NewlyCreated carries that to the
    // caller.
    return CreatedKey{Remember(key), disposition == REG_CREATED_NEW_KEY};
  }

  bool CreateSubkey(Key parent, const std::string& name) override {
    const std::optional<std::wstring> wideName = WideFromUtf8(name);
    HKEY key = nullptr;
    if (!wideName || RegCreateKeyExW(HandleOf(parent), wideName->c_str(), 0, nullptr,
                                     REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                                     nullptr) != ERROR_SUCCESS)
      return false;
    // Only the subkey's existence is wanted here, so its handle is closed at once and never given
    // a number; callers reach it through OpenSubkey.
    RegCloseKey(key);
    return true;
  }

  std::optional<Key> OpenSubkey(Key parent, const std::string& name, Access access) override {
    const std::optional<std::wstring> wideName = WideFromUtf8(name);
    HKEY key = nullptr;
    if (!wideName ||
        RegOpenKeyExW(HandleOf(parent), wideName->c_str(), 0,
                      access == Access::All ? KEY_ALL_ACCESS : KEY_READ, &key) != ERROR_SUCCESS)
      return std::nullopt;
    return Remember(key);
  }

  std::optional<ValueInfo> QueryValue(Key key, const std::string& name) override {
    const std::optional<std::wstring> wideName = WideFromUtf8(name);
    DWORD type = 0;
    DWORD size = 0;
    // With no data buffer, the call only reports the type and the size in bytes, a string's
    // terminating NUL included.
    if (!wideName || RegQueryValueExW(HandleOf(key), wideName->c_str(), nullptr, &type, nullptr,
                                      &size) != ERROR_SUCCESS)
      return std::nullopt;
    return ValueInfo{type, size};
  }

  std::optional<std::string> FetchValue(Key key, const std::string& name,
                                        std::uint32_t size) override {
    const std::optional<std::wstring> wideName = WideFromUtf8(name);
    if (!wideName) return std::nullopt;
    std::string bytes(size, '\0');
    DWORD type = 0;
    // got starts as the buffer's size; a value that has grown since QueryValue does not fit, the
    // call then returns no ERROR_SUCCESS, and nothing is returned.
    DWORD got = size;
    if (RegQueryValueExW(HandleOf(key), wideName->c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(bytes.data()), &got) != ERROR_SUCCESS)
      return std::nullopt;
    // got now holds the bytes actually written, which may be fewer than size.
    bytes.resize(got);
    return ProgramData(type, bytes);
  }

  bool SetStringValue(Key key, const std::string& name, std::string_view text) override {
    const std::optional<std::wstring> wideName = WideFromUtf8(name);
    const std::optional<std::wstring> wideText = WideFromUtf8(text);
    if (!wideName || !wideText) return false;
    // Bytes with the terminating NUL: "ab" gives (2 + 1) * 2 = 6.
    const DWORD size = static_cast<DWORD>((wideText->size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(HandleOf(key), wideName->c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(wideText->c_str()), size) == ERROR_SUCCESS;
  }

  bool FlushKey(Key key) override { return RegFlushKey(HandleOf(key)) == ERROR_SUCCESS; }

  void CloseKey(Key key) override {
    // An unknown or already closed key does nothing, so a second close of the same key passes
    // quietly.
    const auto found = open_keys_.find(static_cast<std::uint32_t>(key));
    if (found == open_keys_.end()) return;
    RegCloseKey(found->second);
    open_keys_.erase(found);
  }

 private:
  Key Remember(HKEY key) {
    // Numbers start at 1 and only grow, so a number is not given out again after its key is
    // closed.
    const std::uint32_t handle = next_handle_++;
    open_keys_.emplace(handle, key);
    return static_cast<Key>(handle);
  }

  // A key this registry never gave out reaches no key at all.
  HKEY HandleOf(Key key) const {
    const auto found = open_keys_.find(static_cast<std::uint32_t>(key));
    return found == open_keys_.end() ? nullptr : found->second;
  }

  std::map<std::uint32_t, HKEY> open_keys_;
  std::uint32_t next_handle_ = 1;
};

}  // namespace

// Each call builds a new WinRegistry with no keys open.
UserRegistry OpenUserRegistry() { return UserRegistry{std::make_unique<WinRegistry>(), {}}; }

}  // namespace kestrow::platform
