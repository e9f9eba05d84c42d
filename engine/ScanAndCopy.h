// One scan-and-copy pass over the cache folder, and the filters every listed file goes through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/CopySettings.h"
#include "engine/Ledger.h"
#include "engine/PassObserver.h"
#include "engine/RunState.h"
#include "engine/Summaries.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"

namespace kestrow::engine {

// What a pass works with besides the settings and the run's state.
struct PassServices {
  const platform::FileSystem& Files;
  PassObserver& Observer;
  platform::NumberSeparators Separators;
};

bool IsNewEnough(const CopySettings& settings, const RunState& state,
                 const std::string& fileStamp);
bool HasWantedExtension(const CopySettings& settings, const RunState& state,
                        const std::string& name);

// `measured` is the cache file `name` as its exclusive open found it (nothing when it could not be
// opened); `size` is set (0 when it could not be opened) whatever the answer. A file whose open no
// lease vouched for counts as in use unless it held still since the previous pass; the sighting
// is noted in UnvouchedFiles.
bool IsWithinSizeLimits(RunState& state, const std::string& name,
                        const std::optional<platform::ExclusiveMeasure>& measured,
                        std::int64_t& size);

// What the ledger says of a file: looked up once, before the file is opened, since a file whose
// entry stands is turned away whatever its size.
struct LedgerVerdict {
  bool AlreadyCopied = false;
  // The entry of an older copy that NewOverWrite lets the file replace: it goes once the file has
  // passed the size filter, which comes first.
  std::optional<Ledger::Match> Superseded;
};
LedgerVerdict JudgeByLedger(const CopySettings& settings, const RunState& state,
                            const std::string& name, const std::string& fileStamp);
// The already-copied filter on a verdict: true for a file whose entry stands; otherwise removes
// the entry the file supersedes, if any, and gives false.
bool IsAlreadyCopied(RunState& state, const LedgerVerdict& verdict);

// What a pass could not do: the copies it could not make, by cause; and where the copies it tried
// and failed to make came from (a listed file, or the folder of a store for one of its entries),
// which a pass may make the next time with nothing changed. A cache file it could not read is
// not among them: it stays unreadable until it changes.
struct PassFailures {
  CopyFailureCounts Counts;
  std::vector<std::string> FailedCopySources;
};

// Lists the cache folder, filters, copies, counts and records, then renders the summaries. The
// filters work from the prepared lists, so PrepareRun must have run at least once.
PassFailures ScanAndCopy(const CopySettings& settings, RunState& state,
                         const PassServices& services);

}  // namespace kestrow::engine
