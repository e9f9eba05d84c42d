// The settings store: CopySettings kept under Software\Quorvil\Kestrow\System of the per-user
// registry, every value as REG_SZ text.
#pragma once

#include <stdexcept>
#include <string>

#include "engine/CopySettings.h"
#include "platform/Registry.h"

namespace kestrow::settings {

// A registry failure, with the program's own message text (UTF-8).
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Fills every settings field in order, stamps Version (flushed at once), and on the first run (the
// program's key did not exist) saves what it loaded. Throws SettingsError at the first value that
// fails; the fields read before it keep what was read, the rest what they held. Without a program
// key (it can be neither opened nor created) every field takes its default and nothing is written.
void LoadSettings(engine::CopySettings& settings, platform::Registry& registry);

// Writes the fifteen settings in order, then flushes them once, so a save is one write of the
// store. Throws SettingsError at the first value that fails, the values before it stored; also when
// the program's key can be neither opened nor created. When the flush fails none of the values need
// have been kept, and the error names the first of them, CacheFolder.
void SaveSettings(const engine::CopySettings& settings, platform::Registry& registry);

}  // namespace kestrow::settings
