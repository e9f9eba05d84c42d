// The defaults of the settings record.
#include "engine/CopySettings.h"

namespace kestrow::engine {

// Starts from a new record, so both folders and every switch stay empty or false; only the
// extension list, the size bounds, the pass interval and the picture bounds are set.
CopySettings CopySettings::WithDefaults() {
  CopySettings settings;
  settings.ExtendName = defaults::ExtendName;
  settings.MinSize = defaults::MinSize;
  settings.MaxSize = defaults::MaxSize;
  settings.ScanTime = defaults::ScanTime;
  settings.MinWidth = defaults::MinWidth;
  settings.MaxWidth = defaults::MaxWidth;
  settings.MinHeight = defaults::MinHeight;
  settings.MaxHeight = defaults::MaxHeight;
  return settings;
}

}  // namespace kestrow::engine
