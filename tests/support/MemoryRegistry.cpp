// The in-memory registry's faults and the System subkey helpers.
#include "tests/support/MemoryRegistry.h"

#include <utility>

namespace kestrow::test {

// The stored bytes carry a trailing NUL: "ab" becomes the three bytes a, b, NUL.
platform::HiveValue TextValue(const std::string& name, std::string_view text) {
  return {name, platform::RegSz, std::string(text) + '\0'};
}

// Exactly two keys: the program key with no values first, then its System subkey holding `values`.
platform::Hive SystemHive(std::vector<platform::HiveValue> values) {
  return {{platform::ProgramKeyPath, {}}, {SystemKeyPath, std::move(values)}};
}

// Gives a copy of the first value named `name` under SystemKeyPath, in hive order. Every other key
// is skipped.
std::optional<platform::HiveValue> FindSystemValue(const platform::Hive& hive,
                                                   const std::string& name) {
  for (const platform::HiveKey& key : hive) {
    if (key.Path != SystemKeyPath) continue;
    for (const platform::HiveValue& value : key.Values)
      if (value.Name == name) return value;
  }
  return std::nullopt;
}

// Follows the store's order: create the program key, create System, open System with full access,
// set Text, then flush through the program key. Once the program key is created, System is closed
// before the program key, whether or not the set and flush succeed.
bool SetText(platform::Registry& registry, const std::string& text) {
  const std::optional<platform::CreatedKey> program = registry.CreateProgramKey();
  if (!program || !registry.CreateSubkey(program->Handle, "System")) return false;
  const std::optional<platform::Key> system =
      registry.OpenSubkey(program->Handle, "System", platform::Access::All);
  const bool stored = system && registry.SetStringValue(*system, "Text", text) &&
                      registry.FlushKey(program->Handle);
  if (system) registry.CloseKey(*system);
  registry.CloseKey(program->Handle);
  return stored;
}

std::optional<platform::CreatedKey> MemoryRegistry::CreateProgramKey() {
  // Each fault is checked before delegating, so a refused call never reaches the hive.
  if (refuseProgramKey) return std::nullopt;
  return HiveRegistry::CreateProgramKey();
}

bool MemoryRegistry::CreateSubkey(platform::Key parent, const std::string& name) {
  return !refuseSubkeyCreation && HiveRegistry::CreateSubkey(parent, name);
}

std::optional<platform::Key> MemoryRegistry::OpenSubkey(platform::Key parent,
                                                        const std::string& name,
                                                        platform::Access access) {
  // Read-only opens pass through, so code that only reads keeps working.
  if (refuseFullAccess && access == platform::Access::All) return std::nullopt;
  return HiveRegistry::OpenSubkey(parent, name, access);
}

std::optional<std::string> MemoryRegistry::FetchValue(platform::Key key, const std::string& name,
                                                      std::uint32_t size) {
  if (name == failFetchOf) return std::nullopt;
  return HiveRegistry::FetchValue(key, name, size);
}

bool MemoryRegistry::SetStringValue(platform::Key key, const std::string& name,
                                    std::string_view text) {
  return name != failSetOf && HiveRegistry::SetStringValue(key, name, text);
}

bool MemoryRegistry::Commit(const platform::Hive& hive,
                            const std::vector<platform::HiveChange>& changes) {
  // Counted before the fault check, so a refused flush still counts. With failFlush set, the base
  // Commit is not called.
  ++commits;
  return !failFlush && HiveRegistry::Commit(hive, changes);
}

}  // namespace kestrow::test
