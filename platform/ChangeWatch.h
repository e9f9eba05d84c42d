// Notice of what changed in a few folders since it was last asked, so that a pass need look again
// only at what changed. Where the system cannot be relied on to tell (a queue that overflowed, a
// folder gone from under its watch, a network or user-space file system whose other clients'
// changes are never reported), it says so, and the caller must look at everything.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kestrow::platform {

// Something happened to the entry `Name` of the watched folder `Folder` (spelled as it was given to
// Watch). AccessOnly: it was only opened, or closed without having been written, which changes no
// listing, only whether another program holds the file.
struct FolderChange {
  std::string Folder;
  std::string Name;
  bool AccessOnly = false;
};

struct FolderChanges {
  // What was remembered of the watched folders no longer holds: events were lost, or a watched
  // folder (or one above it) was deleted, moved or unmounted, or changed its own permissions, or
  // a watched folder's path leads to another folder now (a file system mounted over it or on its
  // way, a link on its way pointed elsewhere).
  bool Everything = false;
  std::vector<FolderChange> Names;
};

enum class WatchState {
  Watched,      // changes to the folder's entries are reported from now on
  Untrusted,    // a file system whose changes made elsewhere go unreported: look every time
  Unwatchable,  // missing, unreadable, or out of watches: look every time
};

class ChangeWatch {
 public:
  virtual ~ChangeWatch() = default;

  // Starts watching `folder` (an empty text is the root), unless it is watched already, and says
  // how far its changes will be reported. The folders above it are watched for being moved or
  // deleted.
  virtual WatchState Watch(const std::string& folder) = 0;

  // Whether opens and closes of files (AccessOnly changes) are reported. Where they are not, a
  // file last seen held by another program must be looked at again to learn that it is free.
  virtual bool ReportsOpens() const = 0;

  // What happened since the last call, without waiting.
  virtual FolderChanges Read() = 0;

  // Stops watching every folder and forgets what was not yet read.
  virtual void Clear() = 0;
};

// The system's watch: inotify on Linux, ReadDirectoryChangesW on Windows.
std::unique_ptr<ChangeWatch> MakeSystemChangeWatch();

}  // namespace kestrow::platform
