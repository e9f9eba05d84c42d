// Publishing copies: unnamed temporaries where the file system offers them and hidden, locked ones
// elsewhere; the data made durable before the name; a source that changed meanwhile gives no copy;
// and what a killed copy left behind is cleared when asked, without touching what a copy under way
// holds.
#include "platform/PosixCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <mutex>
#include <random>
#include <string_view>

#include "platform/PosixIo.h"

namespace kestrow::platform {
namespace {

constexpr std::string_view kTemporaryPrefix = ".kestrow-";
constexpr std::size_t kTemporarySuffixLength = 6;
constexpr int kNameAttempts = 100;

// Beyond a file-size limit a write raises SIGXFSZ, which ends the process by default; ignored, the
// write fails with EFBIG and only that copy fails.
void MakeFileSizeLimitHarmless() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

bool IsCopyTemporaryName(std::string_view name) {
  return name.size() == kTemporaryPrefix.size() + kTemporarySuffixLength &&
         name.starts_with(kTemporaryPrefix);
}

std::string RandomTemporaryName() {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string name(kTemporaryPrefix);
  for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) name.push_back(kLetters[pick(random)]);
  return name;
}

bool SameFile(const struct stat& left, const struct stat& right) {
  return left.st_dev == right.st_dev && left.st_ino == right.st_ino;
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

// The data must be on disk before the copy has its name, or a power cut could leave a short file
// under it that the next run's ledger takes for a copy. No file system can be trusted to order a
// name after data on its own: ext2 and ext4 without a journal share their type with ext4.
bool MakeDataDurable(int fd) { return ::fdatasync(fd) == 0; }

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

// An empty file in the destination's folder that disappears with this object unless it was
// published. It has no name where the file system allows that, so a killed copy leaves nothing;
// elsewhere it has a hidden name, locked for as long as it lives, so that the clean-up can tell
// it from the litter of a killed copy.
class Temporary {
 public:
  explicit Temporary(int folder) : folder_(folder) {}
  ~Temporary() {
    if (!hidden_name_.empty()) ::unlinkat(folder_, hidden_name_.c_str(), 0);
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  bool Create() {
    file_ = UniqueFd(::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    return file_.IsOpen() || CreateNamed();
  }

  int Fd() const { return file_.Get(); }

  // Gives the file the name `name`, replacing a file of that name.
  bool PublishAs(const std::string& name) {
    if (hidden_name_.empty()) {
      // Where the name is free, the link alone publishes, and the file never has another name.
      const int linked = LinkUnnamed(file_.Get(), folder_, name);
      if (linked == 0) return true;
      if (linked != EEXIST || !LinkUnderHiddenName()) return false;
    }
    if (::renameat(folder_, hidden_name_.c_str(), folder_, name.c_str()) != 0) return false;
    hidden_name_.clear();
    return true;
  }

 private:
  // A clean-up that came between the creation and the lock has the name and removes it, so that
  // file is given up. Where the file system keeps no locks, no clean-up can take it either.
  bool CreateNamed() {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      std::string name = RandomTemporaryName();
      UniqueFd file(::openat(folder_, name.c_str(),
                             O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!file.IsOpen() && errno == EEXIST) continue;
      if (!file.IsOpen()) return false;
      if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
      struct stat status {};
      if (::fstat(file.Get(), &status) != 0 || status.st_nlink == 0) continue;
      file_ = std::move(file);
      hidden_name_ = std::move(name);
      return true;
    }
    return false;
  }

  // Locked before the name appears, so that no clean-up takes it for litter.
  bool LinkUnderHiddenName() {
    ::flock(file_.Get(), LOCK_EX | LOCK_NB);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      std::string name = RandomTemporaryName();
      const int linked = LinkUnnamed(file_.Get(), folder_, name);
      if (linked == EEXIST) continue;
      if (linked != 0) return false;
      hidden_name_ = std::move(name);
      return true;
    }
    return false;
  }

  int folder_;
  UniqueFd file_;
  std::string hidden_name_;  // empty while the file has no name
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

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
        temporary(folder.Get()),
        source(std::move(from)),
        name(std::move(destinationName)) {}

  UniqueFd folder;
  Temporary temporary;  // after the folder it lives in, so that it goes first
  CopySource source;
  std::string name;
};

StagedCopy::StagedCopy(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
StagedCopy::~StagedCopy() = default;
StagedCopy::StagedCopy(StagedCopy&&) noexcept = default;
StagedCopy& StagedCopy::operator=(StagedCopy&&) noexcept = default;

bool StagedCopy::MakeDurable() const { return MakeDataDurable(parts_->temporary.Fd()); }

CopyResult StagedCopy::Publish() {
  if (!SourceUnchanged(parts_->source)) return {CopyFailure::Other};
  // The destination may have changed while the copy waited.
  if (const CopyFailure refused =
          ReplaceRefusal(parts_->folder.Get(), parts_->name, parts_->source.Status);
      refused != CopyFailure::None)
    return {refused};
  if (!parts_->temporary.PublishAs(parts_->name)) return {CopyFailureOf(errno)};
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
  Temporary& temporary = parts->temporary;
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

// A temporary of ours whose lock can be had belongs to no copy under way: its copy was killed.
void ClearStaleTemporaries(const std::string& folder) {
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return;
  const int folderFd = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!IsCopyTemporaryName(entry->d_name)) continue;
    const UniqueFd file(
        ::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held {};
    struct stat named {};
    if (file.IsOpen() && ::flock(file.Get(), LOCK_EX | LOCK_NB) == 0 &&
        ::fstat(file.Get(), &held) == 0 && S_ISREG(held.st_mode) &&
        ::fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(held, named))
      ::unlinkat(folderFd, entry->d_name, 0);
  }
}

void StartWriteBack(int fd, std::int64_t offset, std::int64_t length) {
  ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

}  // namespace kestrow::platform
