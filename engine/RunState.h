// What a run keeps between its passes, beside the settings it runs with: what the run prepared,
// the copies it counted, and what its passes learned of the files they saw.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Ledger.h"
#include "engine/RoomForCopies.h"
#include "engine/SteadinessWatch.h"
#include "engine/cache/KnownEntries.h"
#include "platform/FileSystem.h"

namespace kestrow::engine {

// Wanted extensions, each "." followed by the upper-cased extension, in the order typed.
using Extensions = std::vector<std::string>;

struct RunState {
  bool Running = false;
  std::string RunStamp;
  // Made from the settings by each run preparation.
  std::int64_t MinBytes = 0;
  std::int64_t MaxBytes = 0;
  std::unique_ptr<Extensions> ExtensionList;  // absent until the first run preparation
  std::unique_ptr<Ledger> CopiedLedger;       // absent until the first run preparation
  // The copy folder CopiedLedger was made from; nothing when its path led to no folder. And
  // whether a pass has found no copy folder since: a folder made again may take the number of the
  // one deleted, where the system keeps no more to tell them apart.
  std::optional<platform::FolderIdentity> LedgerFolder;
  bool CopyFolderMissed = false;
  // Since the main window was made, across runs.
  std::int32_t CopiedCount = 0;
  std::int64_t CopiedBytes = 0;

  // What the passes learned, kept from pass to pass: the cache files whose exclusive open no lease
  // could vouch for, as the last passes of this run saw them;
  SteadinessWatch UnvouchedFiles;
  // the copies that failed for want of room on the copy folder's disk, waiting for more;
  RoomForCopies CopyRoom;
  // and what the browser cache files they listed hold, which depends on no setting and so lives
  // across runs.
  KnownEntries CacheEntries;
};

}  // namespace kestrow::engine
