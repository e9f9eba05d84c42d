// Publishing copies through the publish step, with hidden temporaries of the copies' own naming:
// the source's mode, times and origin given before the name; a source that changed meanwhile, or a
// destination that may not be replaced, gives no copy.
#include "platform/PosixCopy.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/PosixIo.h"
#include "platform/PosixPublish.h"

namespace kestrow::platform {
namespace {

// Hidden, and of exactly six random characters: a name of the prefix with any other length is the
// user's own file.
const TemporaryNaming kCopyNaming{".kestrow-", 6, false};

// Beyond a file-size limit a write raises SIGXFSZ, which ends the process by default; ignored, the
// write fails with EFBIG and only that copy fails.
void MakeFileSizeLimitHarmless() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

bool SameTime(const timespec& left, const timespec& right) {
  return left.tv_sec == right.tv_sec && left.tv_nsec == right.tv_nsec;
}

// Rewritten in place, truncated and grown, touched, or another file put under its name: each shows
// in the status of the path. Contents made by the program have no source to change.
bool SourceUnchanged(const CopySource& source) {
  if (source.Path.empty()) return true;
  struct stat now {};
  return ::lstat(source.Path.c_str(), &now) == 0 && SameFile(now, source.Status) &&
         now.st_size == source.Status.st_size && SameTime(now.st_mtim, source.Status.st_mtim) &&
         SameTime(now.st_ctim, source.Status.st_ctim);
}

struct DestinationPath {
  std::string Folder;
  std::string Name;
};

DestinationPath SplitDestination(const std::string& destination) {
  const std::size_t slash = destination.rfind('/');
  if (slash == std::string::npos) return {".", destination};
  return {slash == 0 ? "/" : destination.substr(0, slash), destination.substr(slash + 1)};
}

// A file without write bits is read-only, and a read-only file is not replaced. A copy onto the
// source itself (a link to it, or a copy folder that is the cache folder) would replace what it
// reads by itself, so it is no copy at all. None when the destination may be replaced.
CopyFailure ReplaceRefusal(int folder, const std::string& name, const struct stat& source) {
  struct stat present {};
  if (::fstatat(folder, name.c_str(), &present, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? CopyFailure::None : CopyFailureOf(errno);
  if (S_ISLNK(present.st_mode))
    return ::fstatat(folder, name.c_str(), &present, 0) != 0 || !SameFile(present, source)
               ? CopyFailure::None
               : CopyFailure::Other;
  if (SameFile(present, source)) return CopyFailure::Other;
  return (present.st_mode & 0222) != 0 ? CopyFailure::None : CopyFailure::NoPermission;
}

// A file system that keeps no modes (FAT through FUSE says so) takes the copy with its own.
bool GiveModeAndTimes(int fd, const struct stat& source) {
  const timespec times[2] = {source.st_atim, source.st_mtim};
  return (::fchmod(fd, source.st_mode & 0777) == 0 || errno == ENOSYS || errno == ENOTSUP) &&
         ::futimens(fd, times) == 0;
}

// A file system without extended attributes for users (FAT, some network shares) takes the copy
// without its origin: the engine names copies there so that none needs it.
bool RecordOrigin(int fd, const std::string& origin) {
  if (origin.empty()) return true;
  if (::fsetxattr(fd, kOriginAttribute, origin.data(), origin.size(), 0) == 0) return true;
  return errno == ENOTSUP;  // EOPNOTSUPP too: one value on Linux
}

}  // namespace

CopyFailure CopyFailureOf(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return CopyFailure::NoSpace;
    case EACCES:
    case EPERM:
    case EROFS:
      return CopyFailure::NoPermission;
    default:
      return CopyFailure::Other;
  }
}

struct StagedCopy::Parts {
  Parts(UniqueFd folderFd, CopySource from, std::string destinationName)
      : folder(std::move(folderFd)),
        temporary(folder.Get(), kCopyNaming),
        source(std::move(from)),
        name(std::move(destinationName)) {}

  UniqueFd folder;
  TemporaryFile temporary;  // after the folder it lives in, so that it goes first
  CopySource source;
  std::string name;
};

StagedCopy::StagedCopy(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
StagedCopy::~StagedCopy() = default;
StagedCopy::StagedCopy(StagedCopy&&) noexcept = default;
StagedCopy& StagedCopy::operator=(StagedCopy&&) noexcept = default;

// The data must be on disk before the copy has its name, or a power cut could leave a short file
// under it that the next run's ledger takes for a copy.
bool StagedCopy::MakeDurable() const { return parts_->temporary.MakeDurable(); }

CopyResult StagedCopy::Publish() {
  if (!SourceUnchanged(parts_->source)) return {CopyFailure::Other};
  // The destination may have changed while the copy waited.
  if (const CopyFailure refused =
          ReplaceRefusal(parts_->folder.Get(), parts_->name, parts_->source.Status);
      refused != CopyFailure::None)
    return {refused};
  // Copies are many: a sync of the folder after each would make every one wait for the disk once
  // more, and a name a crash loses leaves the destination as it was, never a part of a copy.
  if (!parts_->temporary.PublishAs(parts_->name, FolderSync::Skip)) return {CopyFailureOf(errno)};
  return {};
}

CopyPublisher::Staging CopyPublisher::Stage(const CopySource& source,
                                            const std::string& destination,
                                            const CopyFiller& fill) const {
  MakeFileSizeLimitHarmless();
  const DestinationPath path = SplitDestination(destination);
  // O_PATH: a copy folder the user may write into but not list still takes copies.
  UniqueFd folder(::open(path.Folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.IsOpen()) return {{CopyFailureOf(errno)}, std::nullopt};
  if (const CopyFailure refused = ReplaceRefusal(folder.Get(), path.Name, source.Status);
      refused != CopyFailure::None)
    return {{refused}, std::nullopt};
  auto parts = std::make_unique<StagedCopy::Parts>(std::move(folder), source, path.Name);
  TemporaryFile& temporary = parts->temporary;
  if (!temporary.Create() || !fill(temporary.Fd()) ||
      !RecordOrigin(temporary.Fd(), source.Origin) ||
      !GiveModeAndTimes(temporary.Fd(), source.Status))
    return {{CopyFailureOf(errno)}, std::nullopt};
  return {{}, StagedCopy(std::move(parts))};
}

CopyResult CopyPublisher::Publish(const CopySource& source, const std::string& destination,
                                  const CopyFiller& fill) const {
  Staging staged = Stage(source, destination, fill);
  if (!staged.Result) return staged.Result;
  if (!staged.Copy->MakeDurable()) return {CopyFailureOf(errno)};
  return staged.Copy->Publish();
}

void ClearStaleTemporaries(const std::string& folder) {
  SweepStaleTemporaries(folder, kCopyNaming);
}

void StartWriteBack(int fd, std::int64_t offset, std::int64_t length) {
  ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

}  // namespace kestrow::platform
