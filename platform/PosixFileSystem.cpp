// The file system on Linux: folder listings with local even-second stamps, exclusive opens judged by
// write leases, and copies that never show a partial file under the destination name.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/PosixCopy.h"
#include "platform/PosixIo.h"

namespace kestrow::platform {
namespace {

using namespace std::chrono_literals;

// Stamps are kept inside what a DOS date can hold, so every file has one and clamping keeps order.
constexpr std::int64_t kEarliestStamp =
    std::chrono::sys_days{std::chrono::year{1980} / 1 / 1}.time_since_epoch() / 1s;
constexpr std::int64_t kLatestStamp =
    (std::chrono::sys_days{std::chrono::year{2107} / 12 / 31} + 23h + 59min + 58s)
        .time_since_epoch() / 1s;

constexpr std::int64_t kWriteBackChunk = std::int64_t{1} << 20;
constexpr std::int64_t kCopyBufferBytes = std::int64_t{256} << 10;
// Room for the origin a copy of this program records, read in one call.
constexpr std::size_t kOriginBufferBytes = 4096;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// O_NONBLOCK keeps the open from waiting on a fifo with no writer or on another process's lease.
UniqueFd OpenForReading(const std::string& path, int extraFlags) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extraFlags));
}

// O_NOFOLLOW: a link in the folder is no normal file of it.
UniqueFd OpenInFolder(int dirFd, const char* name) {
  return UniqueFd(::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
}

bool IsRegularEntry(int dirFd, const char* name) {
  struct stat status {};
  return ::fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
}

bool IsFolderEntry(int dirFd, const char* name) {
  struct stat status {};
  return ::fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

bool IsDotOrDotDot(std::string_view name) { return name == "." || name == ".."; }

std::optional<struct stat> RegularFileStatus(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return status;
}

// One offset for a whole listing, the one in force now rather than the one of each file's own date:
// stamps of one listing then keep the order of the times they stand for.
std::int64_t UtcOffsetNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

LocalDateTime CalendarOf(std::int64_t seconds) {
  const std::chrono::sys_seconds moment{std::chrono::seconds{seconds}};
  const auto day = std::chrono::floor<std::chrono::days>(moment);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{moment - day};
  LocalDateTime calendar;
  calendar.Year = static_cast<int>(date.year());
  calendar.Month = static_cast<int>(static_cast<unsigned>(date.month()));
  calendar.Day = static_cast<int>(static_cast<unsigned>(date.day()));
  calendar.Hour = static_cast<int>(time.hours().count());
  calendar.Minute = static_cast<int>(time.minutes().count());
  calendar.Second = static_cast<int>(time.seconds().count());
  return calendar;
}

// Whole seconds, rounded down also before the epoch.
std::time_t SecondsOf(std::int64_t nanoseconds) {
  constexpr std::int64_t kPerSecond = 1'000'000'000;
  const std::int64_t seconds = nanoseconds / kPerSecond;
  return static_cast<std::time_t>(nanoseconds % kPerSecond < 0 ? seconds - 1 : seconds);
}

timespec TimespecOf(std::int64_t nanoseconds) {
  const std::time_t seconds = SecondsOf(nanoseconds);
  return timespec{seconds, static_cast<long>(nanoseconds - std::int64_t{seconds} * 1'000'000'000)};
}

// Clamped before the shift is added, so that no file date, however far out, can overflow.
LocalDateTime EvenSecondStamp(std::time_t utcSeconds, std::int64_t utcOffset) {
  const std::int64_t local =
      std::clamp<std::int64_t>(utcSeconds, kEarliestStamp - utcOffset, kLatestStamp - utcOffset) +
      utcOffset;
  return CalendarOf(local - local % 2);
}

// A folder's own size grows with its entries, by 20 bytes or more each on the usual file systems.
// Room reserved but never filled costs address space only, while a listing that grows by copying
// itself holds both copies at once: in a folder of some 100 000 files, that is most of a pass's
// memory.
constexpr std::int64_t kLeastFolderBytesPerEntry = 16;
constexpr std::int64_t kMostEntriesReserved = std::int64_t{1} << 22;

void ReserveForFolder(std::vector<ListedFile>& files, int dirFd) {
  struct stat status {};
  if (::fstat(dirFd, &status) != 0) return;
  files.reserve(static_cast<std::size_t>(
      std::clamp<std::int64_t>(status.st_size / kLeastFolderBytesPerEntry, 0, kMostEntriesReserved)));
}

// Only entries the folder already reports as something else are spared the status query.
bool MayBeRegularFile(unsigned char type) { return type == DT_REG || type == DT_UNKNOWN; }

bool IsHiddenName(const char* name) { return name[0] == '.'; }

// A write lease is granted only while no other descriptor is open on the file, in any process.
enum class WriteLease { Held, InUse, Unobtainable };

// Holding a lease means the kernel tells us with SIGIO when someone else opens the file, and that
// signal ends the process by default. The lease goes with the descriptor, closed right after the
// size query, so the notice needs no answer: ignoring it once for the process is enough.
void MakeLeaseBreaksHarmless() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGIO, SIG_IGN); });
}

// Not the owner without CAP_LEASE, or a file system without leases: nothing says whether the file
// is shared. Closing the descriptor gives the lease up, so no call of its own does.
WriteLease TakeWriteLease(int fd) {
  MakeLeaseBreaksHarmless();
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) return WriteLease::Held;
  return errno == EAGAIN || errno == EBUSY ? WriteLease::InUse : WriteLease::Unobtainable;
}

std::int64_t Nanoseconds(const timespec& time) {
  return SaturatedNanoseconds(time.tv_sec, 1'000'000'000, time.tv_nsec);
}

FileVersion VersionOf(const struct stat& status) {
  return FileVersion{status.st_size, Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim),
                     status.st_dev, status.st_ino};
}

// Whether the kernel's table of locks lists a lease that this process holds on the file. Its lines
// read "1: LEASE  ACTIVE    WRITE 4242 fd:01:123456 0 EOF": the holder's process, then the file
// system's device numbers in hexadecimal and the file's inode number.
bool LeasedByThisProcess(const struct stat& status) {
  std::ifstream table("/proc/locks");
  const std::string pid = std::to_string(::getpid());
  char device[32];
  std::snprintf(device, sizeof device, "%02x:%02x:", ::major(status.st_dev),
                ::minor(status.st_dev));
  const std::string file = device + std::to_string(status.st_ino);
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string number, kind, state, type, holder, where;
    if (fields >> number >> kind >> state >> type >> holder >> where && kind == "LEASE" &&
        holder == pid && where == file)
      return true;
  }
  return false;
}

// The open met a lease on the file. When this process holds it, another of its threads is
// measuring the file right now, under this name or another: no other descriptor was open on the
// file when that lease was granted, and anyone opening it since must wait for the lease to go.
std::optional<ExclusiveMeasure> MeasureUnderOwnLease(int dirFd, const char* name) {
  struct stat status {};
  if (::fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
      !LeasedByThisProcess(status))
    return std::nullopt;
  return ExclusiveMeasure{VersionOf(status), true};
}

// The regular file `name` in the folder `dirFd` (AT_FDCWD for a path), unless another descriptor
// is known to be open on it. The file is opened and closed here, since the close ends the lease.
std::optional<ExclusiveMeasure> MeasureExclusively(int dirFd, const char* name) {
  UniqueFd file = OpenInFolder(dirFd, name);
  if (!file.IsOpen()) {
    if (errno == EWOULDBLOCK) return MeasureUnderOwnLease(dirFd, name);
    return std::nullopt;
  }
  const WriteLease lease = TakeWriteLease(file.Get());
  if (lease == WriteLease::InUse) return std::nullopt;
  const std::optional<struct stat> status = RegularFileStatus(file.Get());
  file.Close();
  if (!status) return std::nullopt;
  return ExclusiveMeasure{VersionOf(*status), lease == WriteLease::Held};
}

// Names of a folder's entries back to back, each ended by a NUL, as the opens take them.
class NameBatch {
 public:
  void Add(const char* name) {
    starts_.push_back(text_.size());
    text_.append(name);
    text_.push_back('\0');
  }
  void Clear() {
    text_.clear();
    starts_.clear();
  }
  std::size_t Size() const { return starts_.size(); }
  const char* operator[](std::size_t index) const { return text_.data() + starts_[index]; }

 private:
  std::string text_;
  std::vector<std::size_t> starts_;
};

// A folder is read a batch of names at a time, so a batch bounds the memory its work takes.
constexpr std::size_t kNamesPerBatch = 8192;
// Each status query or exclusive open is some microseconds of system time, nearly all of it spent
// apart from the other threads' calls; a thread takes names a run at a time, so a thread held back
// by other work on the machine takes fewer of them.
constexpr std::size_t kNamesPerClaim = 64;
constexpr std::size_t kLeastNamesPerThread = 1024;
constexpr unsigned kMostThreadsPerBatch = 4;

unsigned ThreadsFor(std::size_t names) {
  const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1U, kMostThreadsPerBatch);
  return static_cast<unsigned>(std::clamp<std::size_t>(names / kLeastNamesPerThread, 1, cores));
}

// Calls work(first, end) for runs of at most `perClaim` indexes that together cover [0, count)
// once, on this thread and up to `threads` - 1 others, and returns when all are done. A thread that
// cannot be started leaves its share to the others.
template <typename Work>
void ShareOut(std::size_t count, unsigned threads, std::size_t perClaim, const Work& work) {
  std::atomic<std::size_t> nextClaim{0};
  const auto claimRuns = [&] {
    for (std::size_t first = nextClaim.fetch_add(perClaim); first < count;
         first = nextClaim.fetch_add(perClaim))
      work(first, std::min(first + perClaim, count));
  };
  std::vector<std::jthread> helpers;
  try {
    for (unsigned helper = 1; helper < threads; ++helper) helpers.emplace_back(claimRuns);
  } catch (const std::system_error&) {
    // the threads started, this one among them, share the whole count
  }
  claimRuns();
  helpers.clear();  // joins them
}

// A folder's names, shared out among as many threads as the machine has cores for them.
template <typename Work>
void ShareOutNames(std::size_t count, const Work& work) {
  ShareOut(count, ThreadsFor(count), kNamesPerClaim, work);
}

// The exclusive sizes of the batch's files, summed, once for each of their names. A file with
// several names in the batch may be open in one thread under one name while another thread opens
// it under the next, and neither then gets its lease. The threads are done before the names they
// missed are measured again, one at a time, so that no descriptor of the batch's own is left to
// keep a file out of the total.
std::int64_t MeasureBatch(int dirFd, const NameBatch& names) {
  std::atomic<std::int64_t> total{0};
  std::vector<char> missed(names.Size(), 0);  // one byte each: threads write neighbours at once
  ShareOutNames(names.Size(), [&](std::size_t first, std::size_t end) {
    std::int64_t sum = 0;
    for (std::size_t index = first; index < end; ++index) {
      if (const auto measured = MeasureExclusively(dirFd, names[index]))
        sum += measured->Version.Size;
      else
        missed[index] = 1;
    }
    total += sum;
  });
  std::int64_t sum = total;
  for (std::size_t index = 0; index < names.Size(); ++index)
    if (missed[index] != 0)
      if (const auto measured = MeasureExclusively(dirFd, names[index]))
        sum += measured->Version.Size;
  return sum;
}

// The batch's regular files as a listing gives them, in the batch's order.
void ListBatch(int dirFd, const NameBatch& names, std::int64_t utcOffset,
               std::vector<ListedFile>& files) {
  std::vector<std::optional<struct stat>> statuses(names.Size());
  ShareOutNames(names.Size(), [&](std::size_t first, std::size_t end) {
    for (std::size_t index = first; index < end; ++index) {
      struct stat status {};
      if (::fstatat(dirFd, names[index], &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(status.st_mode))
        statuses[index] = status;
    }
  });
  for (std::size_t index = 0; index < names.Size(); ++index)
    if (const std::optional<struct stat>& status = statuses[index])
      files.push_back(ListedFile{names[index], EvenSecondStamp(status->st_mtime, utcOffset),
                                 VersionOf(*status)});
}

bool IsUnsupportedKernelCopy(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Through a buffer, where the kernel cannot copy between the two files.
bool CopyByReadWrite(int from, int to, std::int64_t offset, std::int64_t length) {
  if (::lseek(to, offset, SEEK_SET) != offset) return false;
  std::vector<char> buffer(
      static_cast<std::size_t>(std::min<std::int64_t>(length, kCopyBufferBytes)));
  while (length > 0) {
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(length, kCopyBufferBytes));
    const ssize_t got =
        RetryOnInterrupt([&] { return ::pread(from, buffer.data(), wanted, offset); });
    // Ending early means the source shrank while it was copied.
    if (got <= 0 || !WriteAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(got))))
      return false;
    offset += got;
    length -= got;
  }
  return true;
}

// `length` bytes at `offset`, in the kernel where it can.
bool CopyChunk(int from, int to, std::int64_t offset, std::int64_t length) {
  loff_t in = offset;
  loff_t out = offset;
  while (length > 0) {
    const ssize_t moved = RetryOnInterrupt([&] {
      return ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(length), 0);
    });
    if (moved > 0) {
      length -= moved;
      continue;
    }
    if (moved == 0 || !IsUnsupportedKernelCopy(errno)) return false;
    return CopyByReadWrite(from, to, in, length);
  }
  return true;
}

// In chunks, each sent on its way to the disk as soon as it is copied, so that the disk writes one
// while the next is copied.
bool CopyRange(int from, int to, std::int64_t offset, std::int64_t length) {
  for (const std::int64_t end = offset + length; offset < end;) {
    const std::int64_t chunk = std::min(end - offset, kWriteBackChunk);
    if (!CopyChunk(from, to, offset, chunk)) return false;
    StartWriteBack(to, offset, chunk);
    offset += chunk;
  }
  return true;
}

// The source's holes stay holes: only its data is copied, and the length is set at the end where
// a hole ends the file. A copy whose data reaches its end has its length already, and is not
// truncated: a truncation waits for the write-back of the last page just started. A clone shares
// the source's blocks, holes included.
bool CopyContents(int from, int to, std::int64_t size) {
  if (::ioctl(to, FICLONE, from) == 0) return true;
  std::int64_t offset = 0;
  while (offset < size) {
    off_t data = ::lseek(from, offset, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // nothing but a hole from here to the end
    // A file system that cannot tell holes: all of it is data.
    if (data < 0 && errno == EINVAL) data = offset;
    if (data < 0) return false;
    if (data >= size) break;
    off_t hole = ::lseek(from, data, SEEK_HOLE);
    if (hole < 0 && errno == EINVAL) hole = size;
    if (hole <= data) return false;
    const std::int64_t end = std::min<std::int64_t>(hole, size);
    if (!CopyRange(from, to, data, end - data)) return false;
    offset = end;
  }
  return offset == size || ::ftruncate(to, size) == 0;
}

// Reads through a descriptor it owns, or through one that its creator keeps open meanwhile.
class PosixSharedReadFile final : public SharedReadFile {
 public:
  explicit PosixSharedReadFile(UniqueFd fd) : owned_(std::move(fd)), fd_(owned_.Get()) {}
  explicit PosixSharedReadFile(int borrowedFd) : owned_(-1), fd_(borrowedFd) {}

  std::optional<std::int64_t> Size() const override {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) return std::nullopt;
    return status.st_size;
  }

  std::optional<std::size_t> ReadAt(std::int64_t offset, unsigned char* buffer,
                                    std::size_t count) const override {
    const ssize_t got =
        RetryOnInterrupt([&] { return ::pread(fd_, buffer, count, offset); });
    if (got < 0) return std::nullopt;
    return static_cast<std::size_t>(got);
  }

 private:
  UniqueFd owned_;
  int fd_;
};

// Writes a copy from its start, sending each piece on its way to the disk as it goes.
class DescriptorSink final : public ByteSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  bool Write(const unsigned char* bytes, std::size_t count) override {
    if (!WriteAll(fd_, std::string_view(reinterpret_cast<const char*>(bytes), count))) {
      write_error_ = errno;
      return false;
    }
    StartWriteBack(fd_, written_, static_cast<std::int64_t>(count));
    written_ += static_cast<std::int64_t>(count);
    return true;
  }

  // Gives what `fill` gave, with errno set as a copy filler leaves it on failure: the error of the
  // write that failed, or 0 when the fill gave up for a reason of its own.
  template <typename Fill>
  bool Filled(const Fill& fill) {
    if (fill(*this)) return true;
    errno = write_error_;
    return false;
  }

 private:
  int fd_;
  std::int64_t written_ = 0;
  int write_error_ = 0;
};

// The source of contents the program makes: readable and writable by the owner alone, as the
// browsers keep their caches, with the last-write time it is given.
CopySource MadeSource(std::int64_t lastWriteNs, const std::string& origin) {
  CopySource made;
  made.Origin = origin;
  made.Status.st_mode = S_IFREG | S_IRUSR | S_IWUSR;
  made.Status.st_mtim = TimespecOf(lastWriteNs);
  made.Status.st_atim = made.Status.st_mtim;
  return made;
}

// Files are opened relative to the folder's descriptor: no path to build and no walk of it per file.
class PosixOpenedFolder final : public OpenedFolder {
 public:
  explicit PosixOpenedFolder(const std::string& folder)
      : dir_(::opendir(folder.empty() ? "/" : folder.c_str())) {}

  std::vector<ListedFile> ListNormalFiles() const override {
    std::vector<ListedFile> files;
    if (!dir_) return files;
    ::rewinddir(dir_.get());
    const int dirFd = ::dirfd(dir_.get());
    ReserveForFolder(files, dirFd);
    const std::int64_t utcOffset = UtcOffsetNow();
    NameBatch batch;
    while (const dirent* entry = ::readdir(dir_.get())) {
      if (IsHiddenName(entry->d_name) || !MayBeRegularFile(entry->d_type)) continue;
      batch.Add(entry->d_name);
      if (batch.Size() < kNamesPerBatch) continue;
      ListBatch(dirFd, batch, utcOffset, files);
      batch.Clear();
    }
    ListBatch(dirFd, batch, utcOffset, files);
    return files;
  }

  std::optional<ExclusiveMeasure> ExclusiveFileSize(const std::string& name) const override {
    if (!dir_) return std::nullopt;
    return MeasureExclusively(::dirfd(dir_.get()), name.c_str());
  }

  std::optional<ListedFile> ListedFileNamed(const std::string& name) const override {
    struct stat status {};
    if (!dir_ || name.empty() || IsHiddenName(name.c_str()) ||
        ::fstatat(::dirfd(dir_.get()), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode))
      return std::nullopt;
    return ListedFile{name, EvenSecondStamp(status.st_mtime, UtcOffsetNow()), VersionOf(status)};
  }

 private:
  UniqueDir dir_;
};

// A batch stages its copies in groups of at most this many, so that it keeps few descriptors open
// (two for each copy, in two groups at most), and closes a group once it has this many bytes, so
// that the copies of a large pass get their names as it goes.
constexpr std::size_t kMostCopiesPerGroup = 128;
constexpr std::int64_t kMostBytesPerGroup = std::int64_t{256} << 20;
// The syncs of a group wait side by side on this many threads, which wait for the disk rather than
// use a core.
constexpr unsigned kMostSyncsAtOnce = 8;

// Each copy is written to its temporary with its write-back under way. A full group's syncs then
// run on a thread of their own while the next group is staged, all of them at once, so that the
// journal commits what they wait for together, and the disk flushes its cache once for them all.
// One after the other, each sync would wait for a commit and a flush of its own. Each group is
// named in order once all its syncs are done, before the group after it: copies keep their order,
// and none has its name before its data is on disk.
class PosixCopyBatch final : public CopyBatch {
 public:
  explicit PosixCopyBatch(const CopyPublisher& publisher) : publisher_(publisher) {}
  ~PosixCopyBatch() override { Finish(); }
  PosixCopyBatch(const PosixCopyBatch&) = delete;
  PosixCopyBatch& operator=(const PosixCopyBatch&) = delete;

  void CopyReplacing(const std::string& from, const std::string& to, Done done) override {
    StageFrom(from, to, {}, std::move(done), [](int source, int target, const struct stat& status) {
      return CopyContents(source, target, status.st_size);
    });
  }

  void WriteReplacing(const std::string& from, const std::string& to, const std::string& origin,
                      const FillFromSource& fill, Done done) override {
    StageFrom(from, to, origin, std::move(done), [&](int source, int target, const struct stat&) {
      const PosixSharedReadFile reader(source);
      return DescriptorSink(target).Filled([&](ByteSink& sink) { return fill(reader, sink); });
    });
  }

  void WriteNewReplacing(const std::string& to, const std::string& origin,
                         std::int64_t lastWriteNs, const FillTarget& fill, Done done) override {
    Hold(publisher_.Stage(MadeSource(lastWriteNs, origin), to,
                          [&](int target) { return DescriptorSink(target).Filled(fill); }),
         0, std::move(done));
  }

  void Finish() override {
    NameSyncedGroup();
    std::vector<Waiting> group = TakeStaged();
    MakeDurableTogether(group);
    NameInOrder(group);
  }

 private:
  struct Waiting {
    StagedCopy Staged;
    Done Tell;
    CopyFailure Failure = CopyFailure::None;
  };

  // Each copy's failure is written by the one thread that synced it, and read once all are done.
  static void MakeDurableTogether(std::vector<Waiting>& group) {
    const auto threads =
        static_cast<unsigned>(std::min<std::size_t>(group.size(), kMostSyncsAtOnce));
    ShareOut(group.size(), threads, 1, [&](std::size_t first, std::size_t end) {
      for (std::size_t index = first; index < end; ++index)
        if (!group[index].Staged.MakeDurable()) group[index].Failure = CopyFailureOf(errno);
    });
  }

  // Only copies made durable are published; the others are told why they were not.
  static void NameInOrder(std::vector<Waiting>& group) {
    for (Waiting& copy : group)
      copy.Tell(copy.Failure != CopyFailure::None ? CopyResult{copy.Failure}
                                                  : copy.Staged.Publish());
  }

  std::vector<Waiting> TakeStaged() {
    bytes_ = 0;
    return std::exchange(staged_, {});
  }

  // Waits for the syncs under way, then names their group.
  void NameSyncedGroup() {
    if (syncer_.joinable()) syncer_.join();
    std::vector<Waiting> group = std::exchange(syncing_, {});
    NameInOrder(group);
  }

  // The staged group's syncs start while the caller stages the next. Where no thread can be started,
  // they are made here.
  void StartSyncing() {
    NameSyncedGroup();
    syncing_ = TakeStaged();
    try {
      syncer_ = std::jthread([this] { MakeDurableTogether(syncing_); });
    } catch (const std::system_error&) {
      MakeDurableTogether(syncing_);
    }
  }

  // Opens `from` as a copy's source and stages as `to` what `fill` writes from it, recording
  // `origin`. A source that cannot be read is no fault of the copy folder, whatever the error.
  template <typename Fill>
  void StageFrom(const std::string& from, const std::string& to, const std::string& origin,
                 Done done, Fill fill) {
    const UniqueFd source = OpenForReading(from, O_NOFOLLOW);
    const std::optional<struct stat> status =
        source.IsOpen() ? RegularFileStatus(source.Get()) : std::nullopt;
    if (!status) return done({CopyFailure::Other});
    Hold(publisher_.Stage(CopySource{from, *status, origin}, to,
                          [&](int target) { return fill(source.Get(), target, *status); }),
         status->st_size, std::move(done));
  }

  void Hold(CopyPublisher::Staging staging, std::int64_t bytes, Done done) {
    if (!staging.Result) return done(staging.Result);
    staged_.push_back(Waiting{std::move(*staging.Copy), std::move(done)});
    bytes_ += bytes;
    if (staged_.size() >= kMostCopiesPerGroup || bytes_ >= kMostBytesPerGroup) StartSyncing();
  }

  const CopyPublisher& publisher_;
  std::vector<Waiting> staged_;
  std::int64_t bytes_ = 0;
  std::vector<Waiting> syncing_;  // touched by syncer_ alone until it is joined
  std::jthread syncer_;
};

class PosixFileSystem final : public FileSystem {
 public:
  std::vector<ListedFile> ListNormalFiles(const std::string& folder) const override {
    return PosixOpenedFolder(folder).ListNormalFiles();
  }

  std::unique_ptr<OpenedFolder> OpenFolder(const std::string& folder) const override {
    return std::make_unique<PosixOpenedFolder>(folder);
  }

  std::vector<std::string> ListSubfolders(const std::string& folder) const override {
    std::vector<std::string> names;
    const UniqueDir dir(::opendir(folder.empty() ? "/" : folder.c_str()));
    if (!dir) return names;
    const int dirFd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
      if (IsDotOrDotDot(entry->d_name)) continue;
      if (entry->d_type == DT_DIR ||
          (entry->d_type == DT_UNKNOWN && IsFolderEntry(dirFd, entry->d_name)))
        names.emplace_back(entry->d_name);
    }
    return names;
  }

  bool FolderExists(const std::string& path) const override {
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  }

  std::optional<FolderIdentity> FolderIdentityOf(const std::string& path) const override {
    return FolderIdentityAt(path);
  }

  std::optional<ExclusiveMeasure> ExclusiveFileSize(const std::string& path) const override {
    return MeasureExclusively(AT_FDCWD, path.c_str());
  }

  // Opened relative to the folder and without a status query per entry where the folder already
  // names the entry a regular file: a pass measures both folders whole, every time. The opens of a
  // batch of names are shared out among a few threads.
  std::int64_t ExclusiveSizeTotal(const std::string& folder) const override {
    std::int64_t total = 0;
    const UniqueDir dir(::opendir(folder.empty() ? "/" : folder.c_str()));
    if (!dir) return total;
    const int dirFd = ::dirfd(dir.get());
    NameBatch batch;
    while (const dirent* entry = ::readdir(dir.get())) {
      if (IsHiddenName(entry->d_name) || !MayBeRegularFile(entry->d_type)) continue;
      // Without a type from the folder, a device must not be opened just to learn what it is.
      if (entry->d_type == DT_UNKNOWN && !IsRegularEntry(dirFd, entry->d_name)) continue;
      batch.Add(entry->d_name);
      if (batch.Size() < kNamesPerBatch) continue;
      total += MeasureBatch(dirFd, batch);
      batch.Clear();
    }
    return total + MeasureBatch(dirFd, batch);
  }

  CopyResult CopyReplacing(const std::string& from, const std::string& to) const override {
    return CopyAlone([&](CopyBatch& batch, CopyBatch::Done done) {
      batch.CopyReplacing(from, to, std::move(done));
    });
  }

  CopyResult WriteReplacing(const std::string& from, const std::string& to,
                            const std::string& origin, const FillFromSource& fill) const override {
    return CopyAlone([&](CopyBatch& batch, CopyBatch::Done done) {
      batch.WriteReplacing(from, to, origin, fill, std::move(done));
    });
  }

  CopyResult WriteNewReplacing(const std::string& to, const std::string& origin,
                               std::int64_t lastWriteNs, const FillTarget& fill) const override {
    return CopyAlone([&](CopyBatch& batch, CopyBatch::Done done) {
      batch.WriteNewReplacing(to, origin, lastWriteNs, fill, std::move(done));
    });
  }

  // A file system without attributes for users says so whatever the name asked about.
  bool KeepsOrigins(const std::string& folder) const override {
    return !folder.empty() && (::getxattr(folder.c_str(), kOriginAttribute, nullptr, 0) >= 0 ||
                               errno == ENODATA);
  }

  FileOrigin OriginOf(const std::string& path) const override {
    std::string url(kOriginBufferBytes, '\0');
    for (;;) {
      const ssize_t got = ::lgetxattr(path.c_str(), kOriginAttribute, url.data(), url.size());
      if (got >= 0) {
        url.resize(static_cast<std::size_t>(got));
        return {true, std::move(url)};
      }
      if (errno == ENOENT || errno == ENOTDIR) return {false, std::nullopt};
      // A record longer than the buffer: asked for its length, then read again, as it may change.
      const ssize_t length =
          errno == ERANGE ? ::lgetxattr(path.c_str(), kOriginAttribute, nullptr, 0) : -1;
      if (length < 0) return {true, std::nullopt};
      url.resize(static_cast<std::size_t>(length) + 1);
    }
  }

  std::unique_ptr<CopyBatch> StartCopies() const override {
    return std::make_unique<PosixCopyBatch>(publisher_);
  }

  // What an unprivileged user may still write: the blocks kept for the superuser are left out.
  std::optional<std::int64_t> FreeSpace(const std::string& folder) const override {
    struct statvfs fileSystem {};
    if (::statvfs(folder.c_str(), &fileSystem) != 0) return std::nullopt;
    return static_cast<std::int64_t>(fileSystem.f_bavail) *
           static_cast<std::int64_t>(fileSystem.f_frsize);
  }

  void ClearStaleTemporaries(const std::string& folder) const override {
    platform::ClearStaleTemporaries(folder);
  }

  LocalDateTime StampTimeOf(std::int64_t lastWriteNs) const override {
    return EvenSecondStamp(SecondsOf(lastWriteNs), UtcOffsetNow());
  }

  std::unique_ptr<SharedReadFile> OpenSharedRead(const std::string& path) const override {
    UniqueFd file = OpenForReading(path, O_NOFOLLOW);
    if (!file.IsOpen() || !RegularFileStatus(file.Get())) return nullptr;
    return std::make_unique<PosixSharedReadFile>(std::move(file));
  }

  bool MayRead(const std::string& path) const override {
    return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0 ||
           (errno != EACCES && errno != EPERM);
  }

 private:
  // One copy, `hand` handing it to a batch of its own.
  template <typename Hand>
  CopyResult CopyAlone(const Hand& hand) const {
    PosixCopyBatch batch(publisher_);
    CopyResult result;
    hand(batch, [&result](CopyResult made) { result = made; });
    batch.Finish();
    return result;
  }

  CopyPublisher publisher_;
};

}  // namespace

std::unique_ptr<FileSystem> MakeSystemFileSystem() { return std::make_unique<PosixFileSystem>(); }

}  // namespace kestrow::platform
