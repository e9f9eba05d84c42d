// A registry held in memory for store tests, which can fail on demand where a real registry can,
// plus helpers to lay out and look into the program's System subkey.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HiveFile.h"

namespace kestrow::test {

// HKEY_CURRENT_USER\Software\Quorvil\Kestrow\System, where every setting lives.
inline const std::string SystemKeyPath = std::string(platform::ProgramKeyPath) + "\\System";

// A REG_SZ value as SetStringValue stores it: the text and its NUL.
platform::HiveValue TextValue(const std::string& name, std::string_view text);

// A hive holding the program's key and, in its System subkey, `values`.
platform::Hive SystemHive(std::vector<platform::HiveValue> values);

// The System value `name` of `hive`, if present.
std::optional<platform::HiveValue> FindSystemValue(const platform::Hive& hive,
                                                   const std::string& name);

// Sets `text` as the System value "Text" of `registry` and flushes it, through the registry calls,
// as the settings store does; false when any call fails.
bool SetText(platform::Registry& registry, const std::string& text);

class MemoryRegistry final : public platform::HiveRegistry {
 public:
  using HiveRegistry::HiveRegistry;

  std::optional<platform::CreatedKey> CreateProgramKey() override;
  bool CreateSubkey(platform::Key parent, const std::string& name) override;
  std::optional<platform::Key> OpenSubkey(platform::Key parent, const std::string& name,
                                          platform::Access access) override;
  std::optional<std::string> FetchValue(platform::Key key, const std::string& name,
                                        std::uint32_t size) override;
  bool SetStringValue(platform::Key key, const std::string& name, std::string_view text) override;

  // Flushes that had changes to make lasting, accepted or not.
  int commits = 0;

  // Faults, all off at first.
  bool refuseProgramKey = false;      // CreateProgramKey gives nothing
  bool refuseSubkeyCreation = false;  // CreateSubkey fails
  bool refuseFullAccess = false;      // OpenSubkey grants Access::Read only
  std::string failSetOf;              // SetStringValue of this value name fails
  std::string failFetchOf;            // FetchValue of this value name fails
  bool failFlush = false;             // every flush with changes fails and undoes them

 protected:
  bool Commit(const platform::Hive& hive, const std::vector<platform::HiveChange>& changes) override;
};

}  // namespace kestrow::test
