// Folder totals and the texts shown at the end of every pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/CopySettings.h"
#include "engine/RunState.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"

namespace kestrow::engine {

// Total size of the folder's normal files that can be opened exclusively; 0 for a missing folder.
std::int64_t FolderTotalSize(const platform::FileSystem& files, const std::string& folder);

// A byte count as "Bytes", "KB" or "MB" text with the given separators.
std::string SizeText(std::int64_t bytes, const platform::NumberSeparators& separators);

// The copies a pass could not make, by cause.
struct CopyFailureCounts {
  std::int32_t NoSpace = 0;
  std::int32_t NoPermission = 0;
  std::int32_t Other = 0;
  // Cache files the user may not read.
  std::int32_t NoReadPermission = 0;
  // What the cache holds but cannot be read: a damaged part of a store, an entry whose URL is
  // longer than any read.
  std::int32_t Unreadable = 0;

  // Counts a copy that failed for `failure`; one that was made counts nowhere.
  void Count(platform::CopyFailure failure);
};

// What the status line adds of a cache folder that holds no browser cache where one was looked for.
enum class FolderNote {
  None,
  // Nothing but folders, none of them holding a cache.
  NoBrowserCache,
};

struct Summaries {
  std::string StatusLine;
  std::string TrayHint;
};

// The status line and the tray hint after a pass that listed `listedCount` entries from
// `listedFolders` (the cache folder, or the folders the entries of the caches it stands for are
// listed from) and could not make the copies `failures` counts; both end with those failures, by
// cause, when there are any, and the status line then with the note on the folder.
Summaries BuildSummaries(const CopySettings& settings, const RunState& state,
                         const platform::FileSystem& files,
                         const platform::NumberSeparators& separators,
                         const std::vector<std::string>& listedFolders, std::int32_t listedCount,
                         const CopyFailureCounts& failures = {},
                         FolderNote note = FolderNote::None);

}  // namespace kestrow::engine
