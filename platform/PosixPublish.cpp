// Publishing a file written whole: unnamed temporaries where the file system offers them and named,
// locked ones elsewhere; the data made durable before the name; and what a killed writer left
// behind cleared when asked, without touching what a writer under way holds.
#include "platform/PosixPublish.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <random>
#include <string_view>
#include <utility>

namespace kestrow::platform {
namespace {

constexpr int kNameAttempts = 100;

std::string RandomName(const TemporaryNaming& naming) {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string name = naming.Prefix;
  for (std::size_t i = 0; i < naming.RandomLength; ++i) name.push_back(kLetters[pick(random)]);
  return name;
}

bool IsTemporaryName(std::string_view name, const TemporaryNaming& naming) {
  return name.starts_with(naming.Prefix) &&
         (naming.AnySuffixIsOurs || name.size() == naming.Prefix.size() + naming.RandomLength);
}

// The folder is opened for this alone: the descriptor the writer holds may be an O_PATH one, which
// cannot be synced.
void SyncFolder(int folder) {
  const UniqueFd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.IsOpen()) ::fsync(readable.Get());
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

TemporaryFile::TemporaryFile(int folder, TemporaryNaming naming)
    : folder_(folder), naming_(std::move(naming)) {}

TemporaryFile::~TemporaryFile() {
  if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
}

bool TemporaryFile::Create() {
  file_ = UniqueFd(::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  return file_.IsOpen() || CreateNamed();
}

// The data must be on disk before the file has its name, or a power cut could leave a short file
// under it. No file system can be trusted to order a name after data on its own: ext2 and ext4
// without a journal share their type with ext4.
bool TemporaryFile::MakeDurable() const { return ::fdatasync(file_.Get()) == 0; }

bool TemporaryFile::PublishAs(const std::string& name, FolderSync sync) {
  if (!TakeName(name)) return false;
  if (sync == FolderSync::AfterName) SyncFolder(folder_);
  return true;
}

bool TemporaryFile::TakeName(const std::string& name) {
  if (name_.empty()) {
    // Where the name is free, the link alone publishes, and the file never has another name.
    const int linked = LinkUnnamed(file_.Get(), folder_, name);
    if (linked == 0) return true;
    if (linked != EEXIST || !LinkUnderTemporaryName()) return false;
  }
  // A link cannot replace a file; a rename can.
  if (::renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0) return false;
  name_.clear();
  return true;
}

// A sweep that came between the creation and the lock has the name and removes it, so that file is
// given up. Where the file system keeps no locks, no sweep can take it either.
bool TemporaryFile::CreateNamed() {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = RandomName(naming_);
    UniqueFd file(::openat(folder_, name.c_str(),
                           O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.IsOpen() && errno == EEXIST) continue;
    if (!file.IsOpen()) return false;
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0 || status.st_nlink == 0) continue;
    file_ = std::move(file);
    name_ = std::move(name);
    return true;
  }
  return false;
}

// Locked before the name appears, so that no sweep takes it for litter.
bool TemporaryFile::LinkUnderTemporaryName() {
  ::flock(file_.Get(), LOCK_EX | LOCK_NB);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = RandomName(naming_);
    const int linked = LinkUnnamed(file_.Get(), folder_, name);
    if (linked == EEXIST) continue;
    if (linked != 0) return false;
    name_ = std::move(name);
    return true;
  }
  return false;
}

// A temporary whose lock can be had belongs to no writer under way: its writer was killed.
void SweepStaleTemporaries(const std::string& folder, const TemporaryNaming& naming) {
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return;
  const int folderFd = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!IsTemporaryName(entry->d_name, naming)) continue;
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

}  // namespace kestrow::platform
