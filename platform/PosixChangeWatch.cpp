// The change watch on Linux: one inotify instance, read without blocking. Each watched folder
// reports what happens to its entries; the folders above it report only their own move or deletion,
// which takes the watched folder's path away without a word from its own watch. Two changes reach
// no watch at all: a file system mounted over a watched folder (or anywhere on its path), and a
// link on its path pointed elsewhere; so each read also asks whether each watched path still leads
// to the folder it led to. That covers every mount that matters here; watching the whole mount
// table would make each mount anywhere (a memory stick, another program's) a full pass.
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ChangeWatch.h"
#include "platform/FileSystem.h"
#include "platform/PosixIo.h"

namespace kestrow::platform {
namespace {

// Everything that changes a listing, a file's contents or times, or whether a file is held open.
// Reads (IN_ACCESS) are left out: they come by the thousand and change none of it.
constexpr std::uint32_t kEntryEvents = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_OPEN |
                                       IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_DELETE |
                                       IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                       IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kAncestorEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
// The watch itself is gone, or its folder went away from its path.
constexpr std::uint32_t kLostWatch = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
constexpr std::uint32_t kAccessEvents = IN_OPEN | IN_CLOSE_NOWRITE;

// File systems whose server or other clients change files without the kernel here hearing of it.
bool IsSharedOverNetwork(std::uint32_t type) {
  constexpr std::uint32_t kUnreported[] = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x65735546,  // FUSE (sshfs, virtiofs and the like)
      0x01021997,  // 9p
      0x5346414F,  // AFS
      0x00C36400,  // Ceph
      0x73757245,  // Coda
      0x01161970,  // GFS2
      0x7461636F,  // OCFS2
  };
  for (const std::uint32_t unreported : kUnreported)
    if (type == unreported) return true;
  return false;
}

// The folders above `path`, nearest first: "/a/b/c" has "/a/b", "/a" and "/".
std::vector<std::string> FoldersAbove(std::string path) {
  std::vector<std::string> above;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  for (std::size_t slash = path.rfind('/'); slash != std::string::npos && !path.empty();
       slash = path.rfind('/')) {
    path.resize(slash == 0 ? 1 : slash);
    above.push_back(path);
    if (slash == 0) break;
  }
  return above;
}

class PosixChangeWatch final : public ChangeWatch {
 public:
  PosixChangeWatch() : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

  WatchState Watch(const std::string& folder) override {
    if (const auto known = states_.find(folder); known != states_.end()) return known->second;
    const WatchState state = Add(folder);
    // A folder that cannot be watched now may be there the next time it is asked for.
    if (state != WatchState::Unwatchable) states_.emplace(folder, state);
    return state;
  }

  bool ReportsOpens() const override { return true; }

  FolderChanges Read() override {
    FolderChanges changes;
    if (!inotify_.IsOpen()) return changes;
    changes.Everything = AnyPathLeadsElsewhere();
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t got =
          RetryOnInterrupt([&] { return ::read(inotify_.Get(), buffer, sizeof buffer); });
      if (got <= 0) break;  // EAGAIN: nothing more for now
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        Take(*event, changes);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return changes;
  }

  void Clear() override {
    inotify_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    states_.clear();
    folders_.clear();
    identities_.clear();
  }

 private:
  WatchState Add(const std::string& folder) {
    const std::string path = folder.empty() ? "/" : folder;
    struct statfs fileSystem {};
    if (!inotify_.IsOpen() || ::statfs(path.c_str(), &fileSystem) != 0)
      return WatchState::Unwatchable;
    if (IsSharedOverNetwork(static_cast<std::uint32_t>(fileSystem.f_type)))
      return WatchState::Untrusted;
    // Learned before the watch is added: a folder put in its place meanwhile is then noticed.
    const std::optional<FolderIdentity> identity = FolderIdentityAt(path);
    const int wd = ::inotify_add_watch(inotify_.Get(), path.c_str(), kEntryEvents);
    if (wd < 0 || !identity) return WatchState::Unwatchable;
    folders_[wd].push_back(folder);
    identities_.emplace_back(path, *identity);
    // Best effort: a folder above that may not be read is seldom moved.
    for (const std::string& above : FoldersAbove(path))
      if (const int aboveWd = ::inotify_add_watch(inotify_.Get(), above.c_str(), kAncestorEvents);
          aboveWd >= 0)
        folders_.try_emplace(aboveWd);
    return WatchState::Watched;
  }

  bool AnyPathLeadsElsewhere() const {
    return std::any_of(identities_.begin(), identities_.end(), [](const auto& watched) {
      return FolderIdentityAt(watched.first) != watched.second;
    });
  }

  void Take(const inotify_event& event, FolderChanges& changes) {
    if ((event.mask & IN_Q_OVERFLOW) != 0 || (event.mask & kLostWatch) != 0) {
      changes.Everything = true;
      return;
    }
    const bool accessOnly = (event.mask & ~(kAccessEvents | IN_ISDIR)) == 0;
    const std::string name = event.len > 0 ? std::string(event.name) : std::string();
    // Opening a folder (to list it, among others) changes nothing; a change of the watched folder's
    // own attributes may take away the right to list it.
    if (accessOnly && ((event.mask & IN_ISDIR) != 0 || name.empty())) return;
    if (name.empty()) {
      changes.Everything = true;
      return;
    }
    const auto spellings = folders_.find(event.wd);
    if (spellings == folders_.end()) return;
    for (const std::string& folder : spellings->second)
      changes.Names.push_back(FolderChange{folder, name, accessOnly});
  }

  UniqueFd inotify_;
  std::unordered_map<std::string, WatchState> states_;
  // Each watched folder's path, and the folder it led to when its watch was added.
  std::vector<std::pair<std::string, FolderIdentity>> identities_;
  // Each watch's folder, as every caller spelled it; none for a folder watched only as one above.
  std::unordered_map<int, std::vector<std::string>> folders_;
};

}  // namespace

std::unique_ptr<ChangeWatch> MakeSystemChangeWatch() {
  return std::make_unique<PosixChangeWatch>();
}

}  // namespace kestrow::platform
