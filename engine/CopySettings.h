// The one record of everything a copy run depends on: the user's settings and the run state that
// the engine keeps between passes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cache/KnownEntries.h"
#include "engine/Ledger.h"
#include "engine/RoomForCopies.h"
#include "engine/SteadinessWatch.h"

namespace kestrow::engine {

// Wanted extensions, each "." followed by the upper-cased extension, in the order typed.
using Extensions = std::vector<std::string>;

// The value every setting takes when the store holds none, and the fallback of numeric entries.
namespace defaults {
inline constexpr const char* ExtendName = "htm,jpg,gif";
inline constexpr std::int32_t MinSize = 1;
inline constexpr std::int32_t MaxSize = 1000;
inline constexpr std::int32_t ScanTime = 60;
inline constexpr std::int32_t MinWidth = 1;
inline constexpr std::int32_t MaxWidth = 2000;
inline constexpr std::int32_t MinHeight = 1;
inline constexpr std::int32_t MaxHeight = 2000;
}  // namespace defaults

// A new record holds empty texts, zeros and false, as the program does before the settings are
// loaded; WithDefaults() gives the record a first run loads.
struct CopySettings {
  // Settings, in load, save, show and apply order.
  std::string CacheFolder;
  std::string CopyFolder;
  std::string ExtendName;
  bool ExtendAll = false;
  std::int32_t MinSize = 0;   // KB of 1024 bytes, inclusive
  std::int32_t MaxSize = 0;   // KB of 1024 bytes, inclusive
  std::int32_t ScanTime = 0;  // seconds between passes
  bool IconStart = false;
  bool OldCacheCopy = false;
  bool NewOverWrite = false;
  bool PicSize = false;
  std::int32_t MinWidth = 0;
  std::int32_t MaxWidth = 0;
  std::int32_t MinHeight = 0;
  std::int32_t MaxHeight = 0;

  // Run state.
  bool Running = false;
  std::string RunStamp;
  std::int64_t MinBytes = 0;
  std::int64_t MaxBytes = 0;
  std::unique_ptr<Extensions> ExtensionList;  // absent until the first run preparation
  std::unique_ptr<Ledger> CopiedLedger;       // absent until the first run preparation
  std::int32_t CopiedCount = 0;
  std::int64_t CopiedBytes = 0;
  // Cache files whose exclusive open no lease could vouch for, as the last passes of this run saw
  // them.
  SteadinessWatch UnvouchedFiles;
  // Copies that failed for want of room on the copy folder's disk, waiting for more.
  RoomForCopies CopyRoom;
  // What the passes learned of the browser cache files they listed; depends on no setting, so it
  // lives across runs.
  KnownEntries CacheEntries;

  static CopySettings WithDefaults();
};

}  // namespace kestrow::engine
