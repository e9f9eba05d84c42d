// The per-user hive file on POSIX: atomic replacement under an flock, the clearing of stale
// temporaries, and the setting aside of a file that is no hive.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/Clock.h"
#include "platform/HiveFile.h"
#include "platform/Paths.h"
#include "platform/PosixIo.h"
#include "platform/PosixPublish.h"
#include "platform/UserRegistry.h"

namespace kestrow::platform {
namespace {

// ---- The file ---------------------------------------------------------------------------------

std::string ParentFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// An exclusive flock on a lock file, held for the lifetime of the object.
class FileLock {
 public:
  explicit FileLock(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600)) {
    if (fd_ < 0) return;
    int result = 0;
    do result = flock(fd_, LOCK_EX);
    while (result != 0 && errno == EINTR);
    held_ = result == 0;
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool Held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

std::string LockPathOf(const std::string& hivePath) { return hivePath + ".lock"; }

// The names writers give their temporaries; only writers holding the lock have one. Any name of
// the prefix is a temporary: older versions named theirs after their process id.
TemporaryNaming TemporaryNamingOf(const std::string& hivePath) {
  return {LastNameOf(hivePath) + ".new-", 6, true};
}

struct FileContents {
  enum {
    Missing,     // nothing stands at the path
    Unreadable,  // a folder, or a file we may not read
    Unsuitable,  // no regular file (a fifo, a device, a link to one) or one too large for a hive
    Read,
  } Outcome = Unreadable;
  std::string Bytes;
};

// Opening does not wait for a writer to come to a fifo, and reading stops past the largest hive,
// so neither a fifo nor an endless device can hold the caller.
FileContents ReadHiveFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {FileContents::Missing, {}};
    return {errno == ENXIO ? FileContents::Unsuitable : FileContents::Unreadable, {}};
  }
  struct stat info {};
  FileContents contents{FileContents::Read, {}};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    contents.Outcome = FileContents::Unreadable;
  } else if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > MaxHiveFileSize) {
    contents.Outcome = FileContents::Unsuitable;
  }
  char buffer[8192];
  while (contents.Outcome == FileContents::Read) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      contents.Outcome = FileContents::Unreadable;
    } else if (contents.Bytes.size() + static_cast<std::size_t>(count) > MaxHiveFileSize) {
      contents.Outcome = FileContents::Unsuitable;  // it grew while we read it
    } else {
      contents.Bytes.append(buffer, static_cast<std::size_t>(count));
    }
  }
  close(fd);
  return contents;
}

// Makes every missing folder of `folder` with mode 0700; true when it is there afterwards.
bool MakeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    if (mkdir(folder.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Called under the lock, when no living writer has a temporary: any file of that naming was left
// by a writer that was killed.
void RemoveStaleTemporaries(const std::string& hivePath) {
  SweepStaleTemporaries(ParentFolder(hivePath), TemporaryNamingOf(hivePath));
}

// The new bytes appear whole under the name or not at all, and are on disk before it, so that a
// crash never leaves the name on an empty file.
bool ReplaceAtomically(const std::string& path, std::string_view bytes) {
  const UniqueFd folder(::open(ParentFolder(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.IsOpen()) return false;
  TemporaryFile temporary(folder.Get(), TemporaryNamingOf(path));
  return temporary.Create() && WriteAll(temporary.Fd(), bytes) &&
         fchmod(temporary.Fd(), 0600) == 0 && temporary.MakeDurable() &&
         temporary.PublishAs(LastNameOf(path), FolderSync::AfterName);
}

std::string StampForFileName(const LocalDateTime& now) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", now.Year, now.Month, now.Day,
                now.Hour, now.Minute, now.Second);
  return text;
}

// Moves the file to a name of its own beside it, never replacing anything. Gives the new name.
std::optional<std::string> SetAside(const std::string& path) {
  const std::string base = path + ".unreadable-" + StampForFileName(SystemClock().Now());
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::string candidate = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0)
      return candidate;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::string SetAsideNotice(const std::string& path, const std::string& setAside) {
  return "設定ﾌｧｲﾙ " + path + " を読み込めないため " + setAside +
         " に移しました。既定の設定で起動します";
}

std::string UnavailableNotice(const std::string& path) {
  return "設定ﾌｧｲﾙ " + path + " を読み込めないため既定の設定で起動します。設定は保存できません";
}

}  // namespace

// ---- HiveFile ---------------------------------------------------------------------------------

std::string PerUserHivePath() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && configHome[0] == '/')
    return std::string(configHome) + "/Quorvil/Kestrow.reg";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/Quorvil/Kestrow.reg";
  return {};
}

struct HiveFile::Loaded {
  std::string Path;
  Hive Contents;
  bool Available = false;
  std::optional<std::string> Notice;
};

HiveFile::HiveFile(std::string path) : HiveFile(Load(std::move(path))) {}

HiveFile::HiveFile(Loaded loaded)
    : HiveRegistry(std::move(loaded.Contents)),
      path_(std::move(loaded.Path)),
      available_(loaded.Available),
      notice_(std::move(loaded.Notice)) {}

// Reads and sets aside under the lock, so a file another process has just written is never the
// one moved away. Without a lock (a folder we may not write) reading still works.
HiveFile::Loaded HiveFile::Load(std::string path) {
  if (path.empty()) return {};
  const FileLock lock(LockPathOf(path));
  if (lock.Held()) RemoveStaleTemporaries(path);
  const FileContents contents = ReadHiveFile(path);
  switch (contents.Outcome) {
    case FileContents::Missing:
      return {std::move(path), {}, true, {}};
    case FileContents::Unreadable: {
      std::string notice = UnavailableNotice(path);
      return {std::move(path), {}, false, std::move(notice)};
    }
    case FileContents::Unsuitable:
    case FileContents::Read:
      break;
  }
  if (contents.Outcome == FileContents::Read) {
    if (std::optional<Hive> hive = ParseHive(contents.Bytes))
      return {std::move(path), std::move(*hive), true, {}};
  }
  const std::optional<std::string> setAside = SetAside(path);
  if (!setAside) {
    std::string notice = UnavailableNotice(path);
    return {std::move(path), {}, false, std::move(notice)};
  }
  std::string notice = SetAsideNotice(path, *setAside);
  return {std::move(path), {}, true, std::move(notice)};
}

std::optional<std::string> HiveFile::TakeNotice() { return std::exchange(notice_, std::nullopt); }

std::string HiveFile::StoreFile() const { return path_; }

// What stands in the file now is the base, so that values another process stored since this one
// read the file are kept; a missing file takes the whole hive of this one.
bool HiveFile::Commit(const Hive& hive, const std::vector<HiveChange>& changes) {
  if (!available_ || !MakeFolders(ParentFolder(path_))) return false;
  const FileLock lock(LockPathOf(path_));
  if (!lock.Held()) return false;
  RemoveStaleTemporaries(path_);
  const FileContents contents = ReadHiveFile(path_);
  if (contents.Outcome == FileContents::Missing) return ReplaceAtomically(path_, SerializeHive(hive));
  if (contents.Outcome != FileContents::Read) return false;
  std::optional<Hive> current = ParseHive(contents.Bytes);
  if (!current) return false;
  for (const HiveChange& change : changes) ApplyChange(*current, change);
  return ReplaceAtomically(path_, SerializeHive(*current));
}

UserRegistry OpenUserRegistry() {
  auto hive = std::make_unique<HiveFile>(PerUserHivePath());
  std::optional<std::string> notice = hive->TakeNotice();
  return UserRegistry{std::move(hive), std::move(notice)};
}

}  // namespace kestrow::platform
