// One scan-and-copy pass over the cache folder, and the filters every listed file goes through.
#pragma once

#include <cstdint>
#include <string>

#include "engine/CopySettings.h"
#include "engine/PassObserver.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"

namespace kestrow::engine {

// What a pass works with besides the settings record.
struct PassServices {
  const platform::FileSystem& Files;
  PassObserver& Observer;
  platform::NumberSeparators Separators;
};

bool IsNewEnough(const CopySettings& settings, const std::string& fileStamp);
bool HasWantedExtension(const CopySettings& settings, const std::string& name);
// Opens the cache file exclusively; `size` is set (0 when the file could not be opened) whatever
// the answer. A file whose open no lease vouched for counts as in use unless it held still since
// the previous pass; the sighting is noted in UnvouchedFiles.
bool IsWithinSizeLimits(CopySettings& settings, const platform::FileSystem& files,
                        const std::string& name, std::int64_t& size);
// May remove the name's entry when NewOverWrite lets a newer file through.
bool IsAlreadyCopied(CopySettings& settings, const std::string& name, const std::string& fileStamp);

// Lists the cache folder, filters, copies, counts and records, then renders the summaries. The
// filters work from the prepared lists, so PrepareRun must have run at least once.
void ScanAndCopy(CopySettings& settings, const PassServices& services);

}  // namespace kestrow::engine
