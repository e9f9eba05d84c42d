// The system's file system on real files: what a listing shows and how it stamps it, the folder test,
// exclusive sizes (on POSIX judged by leases), shared reads, and copies that fail without leaving a
// trace. Cases about what only POSIX has (links, fifos, sockets, leases, other users, modes, mounts,
// forked children) are left out on Windows, whose own share modes and attributes tests/windows
// checks.
#include <gtest/gtest.h>
#include <sys/types.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "tests/support/TempDir.h"
#ifdef _WIN32
#include "platform/WinText.h"
#else
#include "platform/PosixCopy.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SystemFaults.h"
#endif

namespace kestrow::platform {

// Lets gtest print a LocalDateTime in failure messages as its fields rather than as raw bytes.
// gtest looks up PrintTo in the type's own namespace.
void PrintTo(const LocalDateTime& when, std::ostream* out) {
  *out << when.Year << "-" << when.Month << "-" << when.Day << " " << when.Hour << ":"
       << when.Minute << ":" << when.Second;
}

namespace {

using test::FolderEntries;
using test::MakeFolder;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
#ifndef _WIN32
using test::BecomeNobody;
using test::FailCall;
using test::FailEverySync;
using test::HoldingChild;
using test::RefuseUnnamedFiles;
using test::RunInChild;
using test::ScopedEnv;
#endif

// Turns a UTC calendar moment into seconds since 1970 using chrono's civil-date arithmetic. The
// nanoseconds are passed through unchanged, and dates before 1970 give negative seconds.
timespec UtcTime(int year, unsigned month, unsigned day, int hour, int minute, int second,
                 long nanoseconds = 0) {
  const std::chrono::sys_seconds moment =
      std::chrono::sys_days{std::chrono::year{year} / month / day} + std::chrono::hours{hour} +
      std::chrono::minutes{minute} + std::chrono::seconds{second};
  return timespec{moment.time_since_epoch().count(), nanoseconds};
}

// In whole 100 ns, all that Windows keeps of a time.
const timespec kSourceTime = UtcTime(2002, 3, 4, 5, 6, 7, 123456700);

#ifdef _WIN32
// Windows counts 100 ns from 1601.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
// The seconds between the Windows tick origin and the POSIX epoch.
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

std::wstring Wide(const std::string& path) { return WideFromUtf8(path).value(); }

// ticks = (seconds + offset) × 10^7 + nanoseconds / 100. kSourceTime's 123456700 ns become exactly
// 1234567 ticks, so nothing is lost. The 64-bit count is then split into FILETIME's low and high
// halves.
void SetLastWriteExactly(const std::string& path, const timespec& when) {
  const std::int64_t ticks = (std::int64_t{when.tv_sec} + kSecondsFrom1601To1970) * kTicksPerSecond +
                             when.tv_nsec / 100;
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  // Opening the reparse point stamps a link itself, as AT_SYMLINK_NOFOLLOW does on POSIX.
  const HANDLE file = CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  // Only the last-write time is given. The null pointers leave the creation and access times as
  // they are.
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time)) << path;
  CloseHandle(file);
}

// The reverse of the stamping: whole ticks become seconds, and the remainder times 100 becomes
// nanoseconds.
timespec LastWriteOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) << path;
  const std::int64_t ticks = std::int64_t{data.ftLastWriteTime.dwHighDateTime} << 32 |
                             data.ftLastWriteTime.dwLowDateTime;
  return timespec{ticks / kTicksPerSecond - kSecondsFrom1601To1970,
                  static_cast<long>(ticks % kTicksPerSecond * 100)};
}
#else
// Sets both the access and the last-write time to `when`. A link is stamped itself, not its
// target.
void SetLastWriteExactly(const std::string& path, const timespec& when) {
  const timespec times[2] = {when, when};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// lstat, so a link's own status is returned. On failure an expectation fails and a zeroed status
// comes back.
struct stat StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

timespec LastWriteOf(const std::string& path) { return StatusOf(path).st_mtim; }
#endif

// Windows keeps no file index in a file's version: a file of the same size and last-write time, the
// same one rewritten or another put in its place, is the same version there. The copy keeps
// writers out of its source on Windows instead.
#ifdef _WIN32
constexpr bool kSameSizeAndTimeTold = false;
#else
// On POSIX a version carries the file id (the inode), so a file put in place of another differs
// even at the same size and time.
constexpr bool kSameSizeAndTimeTold = true;
#endif

// Bytes of every value, zeros included, in no repeating run a copy could get right by luck.
std::string PatternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // byte i = (31i + i/257) mod 256. i = 256 gives 0 again, but i = 257 gives (7967 + 1) mod 256 =
  // 32 instead of 31, so the 256-byte cycle of 31i never repeats exactly.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 257) & 0xff);
  return bytes;
}

#ifndef _WIN32
// The target is stored as given, so a relative target resolves from the link's own folder.
void MakeSymlink(const std::string& target, const std::string& path) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

void MakeFifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path; }

// Binding a Unix socket to a path leaves a socket file there. The descriptor is closed at once;
// the file stays. The address is zeroed, so a path shorter than sun_path keeps its terminating
// null.
void MakeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path) << path;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  close(fd);
}

#endif

// Listing order is not fixed, so names are compared sorted.
std::vector<std::string> SortedNames(const std::vector<ListedFile>& files) {
  std::vector<std::string> names;
  for (const ListedFile& file : files) names.push_back(file.Name);
  std::sort(names.begin(), names.end());
  return names;
}

#ifndef _WIN32
// Switching to the user nobody takes an effective user id of 0.
bool RunningAsRoot() { return geteuid() == 0; }
#endif

// Keeps only the size. nullopt means the measure was refused.
std::optional<std::int64_t> ExclusiveSize(const FileSystem& files, const std::string& path) {
  const std::optional<ExclusiveMeasure> measure = files.ExclusiveFileSize(path);
  if (!measure) return std::nullopt;
  return measure->Version.Size;
}

#ifndef _WIN32
// Asks for a write lease on a fresh file opened only by this descriptor. Where the file system
// refuses, an open elsewhere cannot be detected, and the lease tests skip. The lease is released
// and the probe file removed before returning.
bool LeasesWorkIn(const std::string& folder) {
  const std::string probe = folder + "/lease-probe";
  WriteFile(probe, "");
  const int fd = open(probe.c_str(), O_RDONLY | O_CLOEXEC);
  const bool granted = fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
  if (granted) fcntl(fd, F_SETLEASE, F_UNLCK);
  if (fd >= 0) close(fd);
  unlink(probe.c_str());
  return granted;
}

// Runs in a holding child: SIGIO is ignored there, since our own opens break the lease.
bool TakeWriteLease(const std::string& path) {
  std::signal(SIGIO, SIG_IGN);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // The descriptor is left open on success, so the lease lasts as long as the child holds.
  return fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
}
#endif

// Each test gets a new temporary folder and the system file system.
class FileSystemTest : public ::testing::Test {
 protected:
#ifndef _WIN32
  // Children that drop to nobody have to reach into the folder.
  void SetUp() override { ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0); }
#endif

  // Writes `bytes` under `name` in the test folder and returns the full path.
  std::string Lay(const std::string& name, const std::string& bytes) const {
    WriteFile(dir / name, bytes);
    return dir / name;
  }

  TempDir dir;
  std::unique_ptr<FileSystem> files = MakeSystemFileSystem();
};

// Names come back byte for byte, including ones that are not valid text. Hidden files, folders,
// links, fifos and sockets are left out.
TEST_F(FileSystemTest, ListsVisibleRegularFilesByTheirRawNames) {
  std::vector<std::string> kept = {"photo.jpg", "a,b.htm", "two words.gif", "日本語.htm"};
#ifndef _WIN32
  // Names Windows has no file for: a control character, bytes that are no text.
  kept.insert(kept.end(), {"line\nbreak.htm", "bad\xff\xfe name.jpg"});
#endif
  for (const std::string& name : kept) Lay(name, "x");
  test::WriteHiddenFile(dir / ".hidden.jpg", "x");
  MakeFolder(dir / "sub");
#ifndef _WIN32
  MakeSymlink("photo.jpg", dir / "link.jpg");
  MakeSymlink("sub", dir / "folder-link");
  MakeFifo(dir / "pipe");
  MakeSocket(dir / "socket");
#endif

  // Sorted to compare with SortedNames' order.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(SortedNames(files->ListNormalFiles(dir.Path())), kept);
}

// Listed times are local, cut down to an even second, and kept within 1980-01-01 00:00:00 to
// 2107-12-31 23:59:58. In Tokyo, 20:06:07 UTC plus 9 hours is 05:06:07 the next day, which lists
// as 05:06:06.
TEST_F(FileSystemTest, StampsAreLocalEvenSecondsWithinTheDosRange) {
  struct Case {
    const char* name;
    const char* zone;
    timespec written;
    LocalDateTime listed;
  };
  const Case cases[] = {
      {"an odd second and its fraction drop to the even second", "UTC",
       UtcTime(2002, 3, 4, 5, 6, 7, 800000000), {2002, 3, 4, 5, 6, 6}},
      {"an even second stays", "UTC", UtcTime(2002, 3, 4, 5, 6, 8), {2002, 3, 4, 5, 6, 8}},
      {"Tokyo's offset moves the date on", "Asia/Tokyo", UtcTime(2002, 3, 4, 20, 6, 7),
       {2002, 3, 5, 5, 6, 6}},
      {"today's offset (+08:00), not the file date's (+07:30)", "Asia/Singapore",
       UtcTime(1981, 6, 1, 12, 0, 1), {1981, 6, 1, 20, 0, 0}},
      {"the local date decides the lower bound", "Asia/Tokyo", UtcTime(1979, 12, 31, 15, 0, 2),
       {1980, 1, 1, 0, 0, 2}},
      {"a second before 1980 clamps", "UTC", UtcTime(1979, 12, 31, 23, 59, 59),
       {1980, 1, 1, 0, 0, 0}},
      {"the epoch clamps", "UTC", UtcTime(1970, 1, 1, 0, 0, 0), {1980, 1, 1, 0, 0, 0}},
      {"before the epoch clamps", "UTC", UtcTime(1960, 5, 5, 12, 0, 0), {1980, 1, 1, 0, 0, 0}},
      {"the last second of 2107 truncates", "UTC", UtcTime(2107, 12, 31, 23, 59, 59),
       {2107, 12, 31, 23, 59, 58}},
      {"2200 clamps to the end of 2107", "UTC", UtcTime(2200, 1, 1, 0, 0, 0),
       {2107, 12, 31, 23, 59, 58}},
  };
  const std::string path = Lay("stamped.jpg", "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    // Windows takes the zone from the system, not from TZ; the tests run with the system in UTC.
    if (std::string(c.zone) != "UTC") continue;
#else
    // TZ holds for this case only and is put back after it.
    const ScopedEnv zone("TZ", c.zone);
#endif
    // The same file is stamped again for each case, so the listing holds exactly one entry.
    SetLastWriteExactly(path, c.written);
    const std::vector<ListedFile> listed = files->ListNormalFiles(dir.Path());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].LastWrite, c.listed);
  }
}

TEST_F(FileSystemTest, MissingFolderListsNothingAndAnEmptyFolderTextListsTheRoot) {
  // A folder that is not there lists as empty, not as an error.
  EXPECT_TRUE(files->ListNormalFiles(dir / "missing").empty());
  // Run from inside a folder with a file of its own, so that listing "." instead would show.
  Lay("here.jpg", "x");
#ifdef _WIN32
  // The root of the current drive; the test process's current folder is put back at once.
  wchar_t current[MAX_PATH] = {};
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, current), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(Wide(dir.Path()).c_str()));
  const bool sameAsRoot =
      SortedNames(files->ListNormalFiles("")) == SortedNames(files->ListNormalFiles("\\"));
  ASSERT_TRUE(SetCurrentDirectoryW(current));
  EXPECT_TRUE(sameAsRoot);
#else
  // The chdir happens in a forked child, so the test process keeps its own current folder.
  EXPECT_TRUE(RunInChild([&] {
    return chdir(dir.Path().c_str()) == 0 &&
           SortedNames(files->ListNormalFiles("")) == SortedNames(files->ListNormalFiles("/"));
  }));
#endif
}

// Other users are POSIX's here.
#ifndef _WIN32
TEST_F(FileSystemTest, FolderTheUserCannotReadListsNothing) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to switch to the user nobody";
  struct Case {
    const char* name;
    mode_t mode;
    std::size_t listed;
  };
  // Mode 0333 gives search and write but no read, so nobody cannot list the folder and sees 0
  // files.
  const Case cases[] = {{"readable", 0755, 1}, {"search and write only", 0333, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir / c.name;
    MakeFolder(folder);
    WriteFile(folder + "/photo.jpg", "x");
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    // Only the child becomes nobody; the test process keeps root for the next case.
    EXPECT_TRUE(RunInChild(
        [&] { return BecomeNobody() && files->ListNormalFiles(folder).size() == c.listed; }));
  }
}
#endif

// A link to a folder counts as a folder. A link to a file, a dangling link and the empty path do
// not.
TEST_F(FileSystemTest, FolderExistsFollowsLinksToFolders) {
  MakeFolder(dir / "folder");
  Lay("file.jpg", "x");
  struct Case {
    const char* name;
    std::string path;
    bool exists;
  };
  std::vector<Case> cases = {
      {"empty path", "", false},
      {"folder", dir / "folder", true},
      {"file", dir / "file.jpg", false},
      {"missing", dir / "missing", false},
  };
#ifndef _WIN32
  MakeSymlink("folder", dir / "folder-link");
  MakeSymlink("file.jpg", dir / "file-link");
  MakeSymlink("gone", dir / "dangling-link");
  cases.insert(cases.end(), {
                                {"link to a folder", dir / "folder-link", true},
                                {"link to a file", dir / "file-link", false},
                                {"dangling link", dir / "dangling-link", false},
                            });
#endif
  for (const Case& c : cases) {
    EXPECT_EQ(files->FolderExists(c.path), c.exists) << c.name;
    // FolderIdentityOf has a value exactly where FolderExists is true.
    EXPECT_EQ(files->FolderIdentityOf(c.path).has_value(), c.exists) << c.name;
  }
}

// Which folder a path leads to: the same while the folder stands, whatever it holds, and another
// for another folder under that path.
TEST_F(FileSystemTest, AFolderIdentityStaysWithTheFolderItsPathLeadsTo) {
  MakeFolder(dir / "a");
  MakeFolder(dir / "b");
  const std::optional<platform::FolderIdentity> a = files->FolderIdentityOf(dir / "a");
  ASSERT_TRUE(a.has_value());
  Lay("a/file.jpg", "x");
  EXPECT_EQ(files->FolderIdentityOf(dir / "a"), a) << "what it holds changes nothing";
  EXPECT_NE(files->FolderIdentityOf(dir / "b"), a);
#ifndef _WIN32
  MakeSymlink("a", dir / "link");
  EXPECT_EQ(files->FolderIdentityOf(dir / "link"), a) << "through a link";
  // Windows numbers every folder anew; wine, on a file system that gives the new folder the old
  // one's number, keeps no creation time that tells them apart.
  std::filesystem::remove_all(dir / "a");
  MakeFolder(dir / "a");
  EXPECT_NE(files->FolderIdentityOf(dir / "a"), a) << "made again";
#endif
}

// 5 GiB is past what 32 bits hold and must come back whole.
TEST_F(FileSystemTest, ExclusiveSizeIsTheFullSize) {
  const std::int64_t sizes[] = {0, 5, std::int64_t{5} << 30};
  for (const std::int64_t size : sizes) {
    const std::string path = dir / ("size-" + std::to_string(size));
    WriteFile(path, "");
    test::ResizeFile(path, static_cast<std::uint64_t>(size));
    EXPECT_EQ(ExclusiveSize(*files, path), size) << size << " bytes";
  }
}

// Leases, and with them other users, are POSIX's; Windows keeps other opens out by share modes.
#ifndef _WIN32
TEST_F(FileSystemTest, FileOpenElsewhereHasNoExclusiveSizeUntilClosed) {
  if (!LeasesWorkIn(dir.Path()))
    GTEST_SKIP() << "the temporary folder's file system grants no write leases, so an open "
                    "elsewhere cannot be seen";
  using Release = std::function<void()>;
  // Makes holders that open the file in this very process. Even this process's own reader or
  // writer must keep the exclusive size away.
  const auto ownDescriptor = [](int flags) {
    return [flags](const std::string& path) -> Release {
      const int fd = open(path.c_str(), flags | O_CLOEXEC);
      EXPECT_GE(fd, 0) << path;
      return [fd] { close(fd); };
    };
  };
  struct Case {
    const char* name;
    std::function<Release(const std::string&)> hold;
  };
  const Case cases[] = {
      {"our own reader", ownDescriptor(O_RDONLY)},
      {"our own writer", ownDescriptor(O_WRONLY)},
      {"another process's reader",
       [](const std::string& path) -> Release {
         // The child is owned by a shared_ptr, so the Release returned can keep it alive after
         // this lambda returns.
         const auto child = std::make_shared<HoldingChild>(
             [&path] { return open(path.c_str(), O_RDONLY) >= 0; });
         EXPECT_TRUE(child->Holding());
         return [child] { child->Release(); };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Lay("in-use.jpg", "12345");
    const Release release = c.hold(path);
    EXPECT_FALSE(files->ExclusiveFileSize(path).has_value()) << "while held";
    release();
    // Once the holder closes, the full 5 bytes are measured again.
    EXPECT_EQ(ExclusiveSize(*files, path), 5) << "once closed";
  }
}

// Run as root, the owner gets a lease and a vouched measure. Nobody is not the file's owner and
// gets no lease, so the size still comes back but Vouched is false.
TEST_F(FileSystemTest, LeaseRefusedToANonOwnerLeavesTheOpenUnvouched) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to switch to the user nobody";
  if (!LeasesWorkIn(dir.Path())) GTEST_SKIP() << "the temporary folder grants no write leases";
  const std::string path = Lay("root-owned.jpg", "12345");
  const std::optional<ExclusiveMeasure> owner = files->ExclusiveFileSize(path);
  ASSERT_TRUE(owner);
  EXPECT_TRUE(owner->Vouched) << "the owner gets a lease";
  EXPECT_TRUE(RunInChild([&] {
    if (!BecomeNobody()) return false;
    const std::optional<ExclusiveMeasure> other = files->ExclusiveFileSize(path);
    return other && other->Version.Size == 5 && !other->Vouched;
  })) << "another user gets none, so nothing is known";
}
#endif

// Each case starts from the same 100 pattern bytes stamped with kSourceTime. Reading must not
// change the version. Cases that keep the size and time are expected to be told apart only where
// kSameSizeAndTimeTold holds.
TEST_F(FileSystemTest, VersionChangesWithEveryChangeToTheFile) {
  const std::string path = dir / "watched.jpg";
  struct Case {
    const char* name;
    std::function<void()> change;
    bool changes;
  };
  const Case cases[] = {
      {"nothing done", [] {}, false},
      {"read through", [&] { ReadFile(path); }, false},
      {"grown", [&] { WriteFile(path, PatternBytes(101)); }, true},
      {"rewritten at the same size, time put back",
       [&] {
         WriteFile(path, std::string(100, 'z'));
         SetLastWriteExactly(path, kSourceTime);
       },
       kSameSizeAndTimeTold},
      {"times touched", [&] { SetLastWriteExactly(path, UtcTime(2003, 1, 1, 0, 0, 0)); }, true},
      {"replaced by an equal file",
       [&] {
         WriteFile(path + ".new", PatternBytes(100));
         SetLastWriteExactly(path + ".new", kSourceTime);
         test::Rename(path + ".new", path);
       },
       kSameSizeAndTimeTold},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, PatternBytes(100));
    SetLastWriteExactly(path, kSourceTime);
    const std::optional<ExclusiveMeasure> before = files->ExclusiveFileSize(path);
    c.change();
    const std::optional<ExclusiveMeasure> after = files->ExclusiveFileSize(path);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(before->Version == after->Version, !c.changes);
  }
}

// A folder, a missing path, a fifo with no writer and a link to a regular file must each give
// neither an exclusive size nor a shared reader. On POSIX each call runs in a forked child.
TEST_F(FileSystemTest, OnlyRegularFilesOpenAndNoneBlocks) {
  Lay("photo.jpg", "12345");
  MakeFolder(dir / "folder");
  struct Case {
    const char* name;
    std::string path;
    bool sharedReadOpens;
  };
  std::vector<Case> cases = {
      {"folder", dir / "folder", false},
      {"missing", dir / "missing.jpg", false},
  };
#ifdef _WIN32
  // Nothing here could block an open on Windows, so no child needs to watch for it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(files->ExclusiveFileSize(c.path).has_value()) << "exclusive";
    EXPECT_EQ(files->OpenSharedRead(c.path) != nullptr, c.sharedReadOpens) << "shared read";
  }
#else
  MakeFifo(dir / "pipe");
  MakeSymlink("photo.jpg", dir / "link.jpg");
  cases.insert(cases.end(), {
                                {"fifo without a writer", dir / "pipe", false},
                                // No open of a cache file follows a link.
                                {"link to a regular file", dir / "link.jpg", false},
                            });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(RunInChild([&] { return !files->ExclusiveFileSize(c.path); })) << "exclusive";
    EXPECT_TRUE(RunInChild([&] {
      return (files->OpenSharedRead(c.path) != nullptr) == c.sharedReadOpens;
    })) << "shared read";
  }
#endif
}

// Fifos, links, leases and the descriptors of forked children are POSIX's.
#ifndef _WIN32

// A pass lists the cache folder and measures its files through one opened folder: each file by
// name must fare as it does by path, and the folder stays the one opened even when its path goes.
TEST_F(FileSystemTest, OpenedFolderListsAndMeasuresAsThePathsDo) {
  // A visible file, an empty one, a hidden one, a held one, a fifo, a folder and a link. They
  // check that measuring by name through the opened folder agrees with measuring by full path in
  // each case.
  Lay("photo.jpg", "12345");
  Lay("empty.gif", "");
  Lay(".hidden.jpg", "x");
  const std::string held = Lay("in-use.jpg", "123");
  MakeFifo(dir / "pipe");
  MakeFolder(dir / "folder");
  MakeSymlink("photo.jpg", dir / "link.jpg");
  // This descriptor keeps in-use.jpg from being measured both ways while the two are compared.
  const int holder = open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  const std::unique_ptr<OpenedFolder> opened = files->OpenFolder(dir.Path());

  const std::vector<ListedFile> byPath = files->ListNormalFiles(dir.Path());
  const std::vector<ListedFile> byFolder = opened->ListNormalFiles();
  ASSERT_EQ(SortedNames(byFolder), SortedNames(byPath));
  for (const ListedFile& file : byFolder) {
    const auto same = std::find_if(byPath.begin(), byPath.end(),
                                   [&](const ListedFile& other) { return other.Name == file.Name; });
    // The version a listing gives must be the same whether the folder is listed by path or through
    // the opened folder.
    EXPECT_TRUE(same->Version == file.Version) << file.Name;
  }
  // The missing name is included so that "no measure" must agree as well.
  for (const char* name : {"photo.jpg", "empty.gif", "in-use.jpg", "pipe", "folder", "link.jpg",
                           "missing.jpg"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(RunInChild([&] {
      const std::optional<ExclusiveMeasure> relative = opened->ExclusiveFileSize(name);
      const std::optional<ExclusiveMeasure> absolute = files->ExclusiveFileSize(dir / name);
      return relative.has_value() == absolute.has_value() &&
             (!relative || (relative->Version == absolute->Version &&
                            relative->Vouched == absolute->Vouched));
    }));
  }
  // Released before the move, so the opened folder's photo.jpg is measured free.
  close(holder);

  const std::string moved = dir.Path() + "-moved";
  // The folder is moved away, and the opened object must still reach it.
  ASSERT_EQ(rename(dir.Path().c_str(), moved.c_str()), 0);
  const std::optional<ExclusiveMeasure> afterMove = opened->ExclusiveFileSize("photo.jpg");
  const std::size_t listedAfterMove = opened->ListNormalFiles().size();
  // The folder is renamed back before any ASSERT, so an early return still leaves it where TempDir
  // will remove it.
  ASSERT_EQ(rename(moved.c_str(), dir.Path().c_str()), 0);
  ASSERT_TRUE(afterMove.has_value()) << "the opened folder, not its old path";
  EXPECT_EQ(afterMove->Version.Size, 5);
  EXPECT_EQ(listedAfterMove, byPath.size());

  // Opening a missing folder still gives an object, which lists nothing and measures nothing.
  const std::unique_ptr<OpenedFolder> missing = files->OpenFolder(dir / "missing");
  EXPECT_TRUE(missing->ListNormalFiles().empty());
  EXPECT_FALSE(missing->ExclusiveFileSize("photo.jpg").has_value());
}

// The names of a folder's regular, visible files in the order the folder gives them.
std::vector<std::string> RegularFilesInFolderOrder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  while (const dirent* entry = readdir(dir)) {
    struct stat status {};
    if (entry->d_name[0] != '.' &&
        fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode))
      names.push_back(entry->d_name);
  }
  closedir(dir);
  return names;
}

// A large folder is listed and measured in batches, each shared out among threads: the listing
// keeps the folder's own order and each file's own status, and every file free of other
// descriptors counts once in the total, whichever batch and thread it falls to, while a file held
// open counts in none. The sizes differ, so a file counted twice or left out changes the total.
TEST_F(FileSystemTest, FolderOfManyBatchesIsListedInItsOrderAndTotalledOnce) {
  if (!LeasesWorkIn(dir.Path()))
    GTEST_SKIP() << "the temporary folder's file system grants no write leases, so a file held "
                    "open would count";
  constexpr int kFiles = 20000;
  std::int64_t free = 0;
  std::vector<int> holders;
  // Sizes cycle from 1 to 97 bytes. Indexes 0, 1999, …, 19990 (11 files) are held open and left
  // out of `free`. The folders, the links and the hidden file add names that must count nowhere.
  for (int index = 0; index < kFiles; ++index) {
    const std::string path = dir / ("F" + std::to_string(index) + ".jpg");
    const std::size_t size = 1 + static_cast<std::size_t>(index % 97);
    WriteFile(path, std::string(size, 'x'));
    if (index % 1999 == 0) {
      holders.push_back(open(path.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_GE(holders.back(), 0) << path;
    } else {
      free += static_cast<std::int64_t>(size);
    }
    if (index % 3001 == 0) MakeFolder(dir / ("D" + std::to_string(index)));
    if (index % 2003 == 0) MakeSymlink(path, dir / ("L" + std::to_string(index) + ".jpg"));
  }
  Lay(".hidden.jpg", std::string(1000, 'h'));

  const std::vector<ListedFile> listing = files->ListNormalFiles(dir.Path());
  std::vector<std::string> names;
  for (const ListedFile& file : listing) names.push_back(file.Name);
  // The listing must keep readdir's order, however it is split into batches.
  EXPECT_EQ(names, RegularFilesInFolderOrder(dir.Path()));
  for (const ListedFile& file : listing) {
    struct stat status {};
    ASSERT_EQ(lstat((dir / file.Name).c_str(), &status), 0) << file.Name;
    // Each entry's id and size must be its own file's, not another's from the same batch.
    EXPECT_EQ(file.Version.FileId, status.st_ino) << file.Name;
    EXPECT_EQ(file.Version.Size, status.st_size) << file.Name;
  }
  EXPECT_EQ(files->ExclusiveSizeTotal(dir.Path()), free) << holders.size() << " held open";
  for (const int holder : holders) close(holder);
}

// Ten files of 601 names each, as a cache folder of hard links holds them: the measuring threads
// meet one file under several names at once, and a lease that another thread of this process holds
// on a file while it measures it must not keep the file out either; another process's lease must.
// Each file has a size of its own, so a name left out or a file counted once for all its names
// changes the total.
TEST_F(FileSystemTest, EveryNameOfAFileCountsWhateverThisProcessHoldsOnIt) {
  if (!LeasesWorkIn(dir.Path()))
    GTEST_SKIP() << "the temporary folder's file system grants no write leases";
  constexpr int kFiles = 10;
  constexpr int kNamesPerFile = 601;
  // File f has 601 names, F<f>-0.jpg to F<f>-600.jpg, all hard links to one file of 1900 + 37f
  // bytes. File 3 has 2011 bytes and counts 2011 × 601 = 1208611 in the total.
  const auto nameOf = [](int file, int name) {
    return "F" + std::to_string(file) + "-" + std::to_string(name) + ".jpg";
  };
  const auto sizeOf = [](int file) { return std::int64_t{1900} + file * 37; };
  std::int64_t expected = 0;
  for (int file = 0; file < kFiles; ++file) {
    const std::string first = Lay(nameOf(file, 0), std::string(sizeOf(file), 'x'));
    for (int name = 1; name < kNamesPerFile; ++name)
      ASSERT_EQ(link(first.c_str(), (dir / nameOf(file, name)).c_str()), 0) << name;
    expected += sizeOf(file) * kNamesPerFile;
  }
  // Five rounds, since which thread meets which name differs from run to run.
  for (int round = 0; round < 5; ++round)
    EXPECT_EQ(files->ExclusiveSizeTotal(dir.Path()), expected) << "round " << round;

  // What a thread of this process holds while it measures a file: a write lease, which every
  // other open breaks, telling the holder by SIGIO.
  std::signal(SIGIO, SIG_IGN);
  const int held = open((dir / nameOf(3, 17)).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // This process itself holds a write lease on one name of file 3. The total must still count all
  // 601 names, and another name must still be vouched.
  ASSERT_EQ(fcntl(held, F_SETLEASE, F_WRLCK), 0);
  EXPECT_EQ(files->ExclusiveSizeTotal(dir.Path()), expected) << "this process's lease on a name";
  const std::optional<ExclusiveMeasure> other = files->ExclusiveFileSize(dir / nameOf(3, 400));
  ASSERT_TRUE(other.has_value()) << "the same file under another name";
  EXPECT_EQ(other->Version.Size, sizeOf(3));
  EXPECT_TRUE(other->Vouched);
  // Closing releases this process's lease before the child takes one.
  close(held);

  HoldingChild holder([&] { return TakeWriteLease(dir / nameOf(3, 17)); });
  ASSERT_TRUE(holder.Holding());
  // With another process's lease, all 601 names of file 3 drop out: expected - 1208611.
  EXPECT_EQ(files->ExclusiveSizeTotal(dir.Path()), expected - sizeOf(3) * kNamesPerFile)
      << "another process's lease keeps every name of the file out";
  EXPECT_FALSE(files->ExclusiveFileSize(dir / nameOf(3, 400)).has_value());
}

// An open of a file another process holds a write lease on would otherwise wait for that lease to
// be broken. Each of the three calls is checked to fail, each in a child of its own.
TEST_F(FileSystemTest, AnotherProcesssLeaseMakesEveryOpenGiveUpAtOnce) {
  if (!LeasesWorkIn(dir.Path()))
    GTEST_SKIP() << "the temporary folder's file system grants no write leases";
  const std::string path = Lay("leased.jpg", "12345");
  MakeFolder(dir / "out");
  HoldingChild holder([&] { return TakeWriteLease(path); });
  ASSERT_TRUE(holder.Holding());
  EXPECT_TRUE(RunInChild([&] { return !files->ExclusiveFileSize(path); })) << "exclusive";
  EXPECT_TRUE(RunInChild([&] { return files->OpenSharedRead(path) == nullptr; })) << "shared";
  EXPECT_TRUE(RunInChild([&] { return !files->CopyReplacing(path, dir / "out/leased.jpg"); }))
      << "copy";
}
#endif

TEST_F(FileSystemTest, SharedReadGivesTheBytesAtAnOffset) {
  const auto file = files->OpenSharedRead(Lay("data.bin", "0123456789"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), 10);
  struct Case {
    std::int64_t offset;
    std::size_t count;
    std::optional<std::string> bytes;
  };
  // A read past the end gives the bytes left (offset 8 gives "89"). An offset at or past the end
  // gives empty. A negative offset gives no result.
  const Case cases[] = {{0, 4, "0123"}, {3, 4, "3456"}, {8, 4, "89"},
                        {10, 4, ""},    {100, 4, ""},   {-1, 4, std::nullopt}};
  for (const Case& c : cases) {
    std::vector<unsigned char> buffer(c.count);
    const std::optional<std::size_t> got = file->ReadAt(c.offset, buffer.data(), c.count);
    std::optional<std::string> bytes;
    // Only the bytes actually read are kept.
    if (got) bytes = std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
    EXPECT_EQ(bytes, c.bytes) << "offset " << c.offset;
  }
}

TEST_F(FileSystemTest, SharedReadFollowsAWriterAndChangesNothing) {
  const std::string path = Lay("growing.jpg", "12345");
  test::HeldOpen writer(path, test::HeldOpen::Access::Write);
  ASSERT_TRUE(writer.Holding());
  {
    // The reader opens while a writer holds the file. Its size then reflects the 3 bytes appended
    // after it opened: 5 + 3 = 8.
    const auto file = files->OpenSharedRead(path);
    const bool written = writer.Append("678");
    writer.Close();
    ASSERT_NE(file, nullptr) << "opens while a writer holds the file";
    ASSERT_TRUE(written);
    EXPECT_EQ(file->Size(), 8) << "the size follows the writer";
  }

  // The stamp is set before the read, so a read that touched the last-write time would show in the
  // check below.
  SetLastWriteExactly(path, kSourceTime);
  {
    const auto file = files->OpenSharedRead(path);
    ASSERT_NE(file, nullptr);
    std::vector<unsigned char> buffer(8);
    EXPECT_EQ(file->ReadAt(0, buffer.data(), buffer.size()), 8u);
  }
  EXPECT_EQ(ReadFile(path), "12345678");
  const timespec written = LastWriteOf(path);
  EXPECT_EQ(written.tv_sec, kSourceTime.tv_sec);
  EXPECT_EQ(written.tv_nsec, kSourceTime.tv_nsec);
  // The exclusive size is measurable again only if the shared reader closed with its object.
  EXPECT_EQ(ExclusiveSize(*files, path), 8) << "the shared file closes with its object";
}

// `mode` is for POSIX: Windows has attributes, whose copy tests/windows checks.
void LaySource(const std::string& path, std::size_t size, [[maybe_unused]] mode_t mode) {
  // Writes pattern bytes, sets the mode on POSIX, and stamps the file with kSourceTime.
  WriteFile(path, PatternBytes(size));
#ifndef _WIN32
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
#endif
  SetLastWriteExactly(path, kSourceTime);
}

void ExpectFaithfulCopy(const FileSystem& files, const std::string& source,
                        const std::string& folder, const std::string& name) {
  const std::string destination = folder + "/" + name;
  ASSERT_TRUE(files.CopyReplacing(source, destination));
  EXPECT_TRUE(ReadFile(destination) == ReadFile(source)) << "bytes";
#ifndef _WIN32
  // The copy's bits are masked with 07777 but the source's with 0777. Any set-user, set-group or
  // sticky bit on the copy then fails the check.
  EXPECT_EQ(StatusOf(destination).st_mode & 07777, StatusOf(source).st_mode & 0777)
      << "permission bits, never set-user, set-group or sticky";
#endif
  const timespec from = LastWriteOf(source);
  const timespec to = LastWriteOf(destination);
  EXPECT_EQ(to.tv_sec, from.tv_sec) << "last-write second";
  EXPECT_EQ(to.tv_nsec, from.tv_nsec) << "last-write nanoseconds";
  // The folder must hold just the new name, so no temporary may be left beside it.
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{name}) << "no temporary left";
}

TEST_F(FileSystemTest, CopyKeepsBytesModeAndLastWriteTime) {
  struct Case {
    const char* name;
    mode_t mode;
    std::size_t size;
    bool replacesAnOlderCopy;
  };
  const Case cases[] = {
      {"small file over an older copy", 0644, 10, true},
      {"executable over a MiB, new name", 0755, (std::size_t{1} << 20) + 7, false},
      {"read-only file", 0400, 4096, true},
      {"set-group bit dropped", 02750, 100, true},
      {"set-user bit dropped", 04755, 100, false},
      {"set-user and set-group bits dropped", 06755, 100, true},
      {"sticky bit dropped", 01644, 100, true},
      {"empty file", 0600, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case, so an older copy is present only where the case lays one.
    const TempDir work;
    MakeFolder(work / "out");
    LaySource(work / "source.jpg", c.size, c.mode);
    if (c.replacesAnOlderCopy) WriteFile(work / "out/photo.jpg", "an older, longer copy of it");
    ExpectFaithfulCopy(*files, work / "source.jpg", work / "out", "photo.jpg");
  }
}

// /dev/shm, TMPDIR and the status's device are POSIX's.
#ifndef _WIN32
TEST_F(FileSystemTest, CopyAcrossFileSystemsIsAsFaithful) {
  if (!files->FolderExists("/dev/shm")) GTEST_SKIP() << "no /dev/shm to copy from";
  std::unique_ptr<TempDir> elsewhere;
  {
    // TMPDIR is set only while `elsewhere` is made, so just that folder lands in /dev/shm.
    const ScopedEnv temporaryFolder("TMPDIR", "/dev/shm");
    elsewhere = std::make_unique<TempDir>();
  }
  if (StatusOf(elsewhere->Path()).st_dev == StatusOf(dir.Path()).st_dev)
    GTEST_SKIP() << "/dev/shm is on the same file system as the temporary folder";
  // The kernel copies only within one file system, so this goes through plain reads and writes.
  LaySource(*elsewhere / "source.jpg", (std::size_t{3} << 20) + 11, 0640);
  MakeFolder(dir / "out");
  WriteFile(dir / "out/photo.jpg", "old");
  ExpectFaithfulCopy(*files, *elsewhere / "source.jpg", dir / "out", "photo.jpg");
}
#endif

// prepareChild runs in the copying process before the copy, and false fails the case. needsRoot
// skips the case where the process cannot become nobody.
struct FailedCopyCase {
  const char* name;
  const char* from;  // in the source folder
  const char* to;    // in the destination folder
  bool needsRoot;
  std::function<bool()> prepareChild;
  CopyFailure cause;
};

// Names the case in gtest's messages instead of printing its bytes.
void PrintTo(const FailedCopyCase& c, std::ostream* out) { *out << c.name; }

// A preparation that restricts nothing.
bool Unrestricted() { return true; }

#ifndef _WIN32
// A disk that fills up after 4 KiB, as far as the copying process can tell; SIGXFSZ keeps its
// default action, which would end the process.
bool LimitFileSizeTo4KiB() {
  // The source is 64 KiB, so writing past 4096 bytes fails. The cause expected is Other, not
  // NoSpace.
  const rlimit limit{4096, 4096};
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}
#endif

const FailedCopyCase kFailedCopies[] = {
    {"SourceGone", "gone.jpg", "photo.jpg", false, Unrestricted, CopyFailure::Other},
    {"DestinationIsAFolder", "photo.jpg", "folder", false, Unrestricted, CopyFailure::Other},
    {"DestinationFolderMissing", "photo.jpg", "missing/photo.jpg", false, Unrestricted,
     CopyFailure::Other},
#ifndef _WIN32
    // Links, fifos, other users and a file-size limit are POSIX's.
    {"SourceIsALink", "link.jpg", "photo.jpg", false, Unrestricted, CopyFailure::Other},
    {"SourceIsAFifo", "pipe", "photo.jpg", false, Unrestricted, CopyFailure::Other},
    {"DestinationFolderNotWritable", "photo.jpg", "photo.jpg", true, BecomeNobody,
     CopyFailure::NoPermission},
    {"FileSizeLimitReached", "photo.jpg", "photo.jpg", false, LimitFileSizeTo4KiB,
     CopyFailure::Other},
#endif
};

class FailedCopyTest : public ::testing::TestWithParam<FailedCopyCase> {};

// Whatever the cause, the destination folder keeps just its older photo.jpg and its empty
// subfolder, with the old bytes.
TEST_P(FailedCopyTest, NamesTheCauseAndLeavesTheDestinationAsItWas) {
  const FailedCopyCase& c = GetParam();
  const TempDir work;
  const std::string in = work / "in";
  const std::string out = work / "out";
  MakeFolder(in);
  MakeFolder(out);
  MakeFolder(out + "/folder");
  LaySource(in + "/photo.jpg", 64 << 10, 0644);
#ifndef _WIN32
  if (c.needsRoot && !RunningAsRoot()) GTEST_SKIP() << "needs root to switch to the user nobody";
  // Lets a child turned nobody reach into `in` and `out`.
  ASSERT_EQ(chmod(work.Path().c_str(), 0755), 0);
  MakeSymlink("photo.jpg", in + "/link.jpg");
  MakeFifo(in + "/pipe");
#endif
  WriteFile(out + "/photo.jpg", "old");
  // The state to compare with after the failed copy.
  const std::vector<std::string> before = FolderEntries(out);

  const std::unique_ptr<FileSystem> files = MakeSystemFileSystem();
  const auto failsAsExpected = [&] {
    return c.prepareChild() &&
           files->CopyReplacing(in + "/" + c.from, out + "/" + c.to).Failure == c.cause;
  };
#ifdef _WIN32
  // The cases left on Windows restrict nothing, so they need no process of their own.
  EXPECT_TRUE(failsAsExpected());
#else
  // Run in a child, so becoming nobody or a file-size limit stays out of the test process.
  EXPECT_TRUE(RunInChild(failsAsExpected));
#endif
  EXPECT_EQ(FolderEntries(out), before) << "no temporary left, nothing new";
  EXPECT_EQ(ReadFile(out + "/photo.jpg"), "old");
  EXPECT_TRUE(FolderEntries(out + "/folder").empty());
}

// What a fill writes, in pieces, from the opened source: its bytes reversed.
bool WriteReversed(const SharedReadFile& source, ByteSink& target) {
  const auto size = source.Size();
  if (!size) return false;
  std::string bytes(static_cast<std::size_t>(*size), '\0');
  if (source.ReadAt(0, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()) !=
      bytes.size())
    return false;
  const std::string reversed(bytes.rbegin(), bytes.rend());
  const auto* data = reinterpret_cast<const unsigned char*>(reversed.data());
  const std::size_t half = reversed.size() / 2;
  return target.Write(data, half) && target.Write(data + half, reversed.size() - half);
}

// The bytes come from the fill, while the mode (0640) and the last-write time come from the
// source. The older, longer copy is replaced whole, with no tail of it left.
TEST_F(FileSystemTest, WrittenCopyHoldsWhatTheFillWroteWithTheSourcesModeAndTime) {
  MakeFolder(dir / "out");
  LaySource(dir / "entry", 3000, 0640);
  WriteFile(dir / "out/page.html", "an older, longer copy of it than the new one will be");
  ASSERT_TRUE(files->WriteReplacing(dir / "entry", dir / "out/page.html", "", WriteReversed));
  const std::string source = ReadFile(dir / "entry");
  EXPECT_EQ(ReadFile(dir / "out/page.html"), std::string(source.rbegin(), source.rend()));
#ifndef _WIN32
  EXPECT_EQ(StatusOf(dir / "out/page.html").st_mode & 07777, 0640u);
#endif
  const timespec written = LastWriteOf(dir / "out/page.html");
  EXPECT_EQ(written.tv_sec, kSourceTime.tv_sec);
  EXPECT_EQ(written.tv_nsec, kSourceTime.tv_nsec);
  EXPECT_EQ(FolderEntries(dir / "out"), std::vector<std::string>{"page.html"}) << "no temporary";
}

// Each fill either fails or changes the source while the copy is made. The earlier copy must stay
// as it was, with no temporary beside it.
TEST_F(FileSystemTest, WrittenCopyIsNotMadeWhenTheFillFailsOrTheSourceChanges) {
  struct Case {
    const char* name;
    std::function<bool(const std::string& source, ByteSink& target)> fill;
  };
  const auto someBytes = [](ByteSink& target) {
    const unsigned char bytes[] = {'p', 'a', 'r', 't'};
    return target.Write(bytes, sizeof bytes);
  };
  const Case cases[] = {
      {"fill fails after writing", [&](const std::string&, ByteSink& target) {
         // Writes four bytes and then reports failure, so a fill that wrote something still gives
         // no copy.
         return someBytes(target) && false;
       }},
#ifndef _WIN32
      // On Windows the copy keeps writers out of its source, so it cannot change meanwhile.
      {"source grows meanwhile", [&](const std::string& source, ByteSink& target) {
         WriteFile(source, PatternBytes(5000));
         return someBytes(target);
       }},
      {"source rewritten at its size", [&](const std::string& source, ByteSink& target) {
         // The same 3000 bytes in size but other bytes, so a change at the same size must also be
         // noticed.
         WriteFile(source, std::string(3000, 'z'));
         return someBytes(target);
       }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir work;
    MakeFolder(work / "out");
    LaySource(work / "entry", 3000, 0644);
    WriteFile(work / "out/page.html", "the copy before");
    const std::string source = work / "entry";
    EXPECT_FALSE(files->WriteReplacing(source, work / "out/page.html", "",
                                       [&](const SharedReadFile&, ByteSink& target) {
                                         return c.fill(source, target);
                                       }));
    EXPECT_EQ(ReadFile(work / "out/page.html"), "the copy before");
    EXPECT_EQ(FolderEntries(work / "out"), std::vector<std::string>{"page.html"});
  }
}

TEST_F(FileSystemTest, ListingGivesEachFileAVersionThatChangesWithIt) {
  Lay("entry", "twelve bytes");
  SetLastWriteExactly(dir / "entry", kSourceTime);
  // The first entry of a folder that holds just "entry".
  const auto versionNow = [&] { return files->ListNormalFiles(dir.Path()).at(0).Version; };
  const FileVersion first = versionNow();
  EXPECT_EQ(first.Size, 12);
#ifndef _WIN32
  EXPECT_EQ(first.FileId, StatusOf(dir / "entry").st_ino);
#endif
  // Nanoseconds since 1970: seconds × 10^9 plus kSourceTime's 123456700 ns.
  EXPECT_EQ(first.LastWriteNs, std::int64_t{kSourceTime.tv_sec} * 1'000'000'000 + kSourceTime.tv_nsec);
  EXPECT_EQ(versionNow(), first) << "nothing changed";
  // Replaced by a file of the same size and time, as a browser replaces an entry it rewrites.
  WriteFile(dir / ".next", "twelve bytez");
  SetLastWriteExactly(dir / ".next", kSourceTime);
  test::Rename(dir / ".next", dir / "entry");
  EXPECT_EQ(versionNow() != first, kSameSizeAndTimeTold) << "same size and time, another file";
}

// Dates a file system can hold beyond what nanoseconds in 64 bits reach (1677 to 2262) list,
// measure and copy as any other: the version holds the nearest time it can, and stays ordered and
// apart from other times; the copy keeps the exact time.
TEST_F(FileSystemTest, FilesDatedFarOutListMeasureAndCopyWithTheirTimes) {
  struct Case {
    const char* name;
    timespec when;
    bool pastTheLatestVersionTime;
  };
  // The file system may hold a time only to the nearest it can (ext4: from December 1901 on).
  const Case cases[] = {
      {"1900", UtcTime(1900, 1, 1, 0, 0, 1, 5), false},
      {"2300", UtcTime(2300, 6, 1, 12, 0, 0, 7), true},
      {"2446", UtcTime(2446, 1, 1, 0, 0, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir work;
    MakeFolder(work / "out");
    WriteFile(work / "source.jpg", PatternBytes(100));
    SetLastWriteExactly(work / "source.jpg", c.when);
    // The time is read back, since the file system may keep it only to its own precision.
    const timespec held = LastWriteOf(work / "source.jpg");
    const std::int64_t versionNs = c.pastTheLatestVersionTime
                                       ? std::numeric_limits<std::int64_t>::max()
                                       : std::int64_t{held.tv_sec} * 1'000'000'000 + held.tv_nsec;
    const std::vector<ListedFile> listed = files->ListNormalFiles(work.Path());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Version.LastWriteNs, versionNs);
    const std::optional<ExclusiveMeasure> measured = files->ExclusiveFileSize(work / "source.jpg");
    ASSERT_TRUE(measured.has_value());
    // The measure's version must equal the listing's, even when that version is saturated.
    EXPECT_EQ(measured->Version, listed[0].Version);
    ExpectFaithfulCopy(*files, work / "source.jpg", work / "out", "photo.jpg");
    // The copy keeps the exact time, so its version saturates in the same way.
    EXPECT_EQ(files->ListNormalFiles(work / "out").at(0).Version.LastWriteNs, versionNs);
  }
}

// Each instance is named after its case, e.g.
// Copy/FailedCopyTest/NamesTheCauseAndLeavesTheDestinationAsItWas/SourceGone.
INSTANTIATE_TEST_SUITE_P(Copy, FailedCopyTest, ::testing::ValuesIn(kFailedCopies),
                         [](const ::testing::TestParamInfo<FailedCopyCase>& info) {
                           return std::string(info.param.name);
                         });


// Mounts and the POSIX copy's own publisher are POSIX's.
#ifndef _WIN32

// Mounts a tmpfs of its own on `folder`, seen by this process alone; false when the system refuses
// (not root, or a container that forbids mounts). For forked children only.
bool MountPrivateTmpfs(const std::string& folder, unsigned long flags, const char* options) {
  // unshare gives the calling process a mount namespace of its own. Making every mount private
  // keeps the tmpfs from spreading back to the parent's namespace. This changes the calling
  // process, hence its use in forked children only.
  return unshare(CLONE_NEWNS) == 0 &&
         mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", folder.c_str(), "tmpfs", flags, options) == 0;
}

// A copy folder on a file system of 1 MiB, mounted in forked children, with a source beside it.
class SmallDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeFolder(disk);
    // Mounting once in a child that is thrown away tells whether the system allows it, before any
    // test relies on it.
    if (!RunInChild([&] { return MountPrivateTmpfs(disk, 0, "size=1m"); }))
      GTEST_SKIP() << "the system refuses to mount a small tmpfs here (needs root)";
  }

  TempDir work;
  // Members are built in declaration order, so `work` exists before `disk` is derived from it.
  const std::string disk = work / "disk";
};

TEST_F(SmallDiskTest, FreeSpaceIsWhatTheFileSystemHasLeft) {
  const std::unique_ptr<FileSystem> files = MakeSystemFileSystem();
  EXPECT_TRUE(RunInChild([&] {
    if (!MountPrivateTmpfs(disk, 0, "size=1m")) return false;
    const std::optional<std::int64_t> empty = files->FreeSpace(disk);
    WriteFile(disk + "/half", std::string(512 << 10, 'x'));
    const std::optional<std::int64_t> halfFull = files->FreeSpace(disk);
    // The empty disk must show more than 960 KiB and at most 1 MiB free. Writing 512 KiB must take
    // at least that, and less than 576 KiB.
    return empty && halfFull && *empty > (960 << 10) && *empty <= (1 << 20) &&
           *empty - *halfFull >= (512 << 10) && *empty - *halfFull < (576 << 10);
  }));
  // A missing folder has no free space to report.
  EXPECT_FALSE(files->FreeSpace(work / "missing"));
}

TEST_F(SmallDiskTest, CopyWithoutRoomOrOnAReadOnlyDiskNamesTheCauseAndLeavesNothing) {
  struct Case {
    const char* name;
    unsigned long flags;
    std::size_t sourceBytes;
    CopyFailure cause;
  };
  // The disk holds 1 MiB, so 2 MiB, or 1 MiB + 1 byte, cannot fit. A read-only mount gives
  // NoPermission instead.
  const Case cases[] = {
      {"more than the disk holds", 0, 2 << 20, CopyFailure::NoSpace},
      {"just more than is free", 0, (1 << 20) + 1, CopyFailure::NoSpace},
      {"a read-only file system", MS_RDONLY, 4 << 10, CopyFailure::NoPermission},
  };
  const std::unique_ptr<FileSystem> files = MakeSystemFileSystem();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaySource(work / "photo.jpg", c.sourceBytes, 0644);
    EXPECT_TRUE(RunInChild([&] {
      if (!MountPrivateTmpfs(disk, c.flags, "size=1m")) return false;
      const std::optional<std::int64_t> freeBefore = files->FreeSpace(disk);
      // After the failure, the disk must be empty and its free space back where it was, so no
      // temporary keeps any blocks.
      return files->CopyReplacing(work / "photo.jpg", disk + "/photo.jpg").Failure == c.cause &&
             FolderEntries(disk).empty() && files->FreeSpace(disk) == freeBefore;
    }));
  }
}

// A copy folder with an older copy and a cache file beside it, for the tests of what a copy may
// replace and what it leaves behind.
class CopyFolderTest : public ::testing::Test {
 protected:
  // Each test starts with a 64 KiB source in `in` and an older "old" copy in `out`. Mode 0755 lets
  // a child turned nobody reach in.
  void SetUp() override {
    ASSERT_EQ(chmod(work.Path().c_str(), 0755), 0);
    MakeFolder(in);
    MakeFolder(out);
    LaySource(in + "/photo.jpg", 64 << 10, 0644);
    WriteFile(out + "/photo.jpg", "old");
  }

  // Pairs the path with its lstat status, the form Publish takes.
  CopySource SourceOf(const std::string& path) const { return CopySource{path, StatusOf(path)}; }

  // A filler that copies the source's bytes the plain way.
  static CopyFiller PlainFill(const std::string& path) {
    // Writes the source's whole content in one write, and is true only if every byte went.
    return [path](int target) {
      const std::string bytes = ReadFile(path);
      return write(target, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    };
  }

  TempDir work;
  const std::string in = work / "in";
  const std::string out = work / "out";
  std::unique_ptr<FileSystem> files = MakeSystemFileSystem();
};

TEST_F(CopyFolderTest, SourceChangedDuringTheCopyGivesNoCopy) {
  const std::string source = in + "/photo.jpg";
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"rewritten in place at the same size, last-write time put back",
       [&] {
         const int fd = open(source.c_str(), O_WRONLY | O_CLOEXEC);
         EXPECT_EQ(pwrite(fd, "new!", 4, 100), 4);
         close(fd);
         SetLastWriteExactly(source, kSourceTime);
       }},
      {"truncated and grown again",
       [&] {
         EXPECT_EQ(truncate(source.c_str(), 0), 0);
         WriteFile(source, PatternBytes(64 << 10));
       }},
      {"only its times touched",
       [&] { SetLastWriteExactly(source, UtcTime(2003, 1, 1, 0, 0, 0)); }},
      {"replaced by another file of the same size",
       [&] {
         WriteFile(in + "/other.jpg", PatternBytes(64 << 10));
         EXPECT_EQ(rename((in + "/other.jpg").c_str(), source.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaySource(source, 64 << 10, 0644);
    const CopyPublisher publisher;
    const CopyFiller fill = PlainFill(source);
    // SourceOf is evaluated before Publish runs the fill, so the status it carries is the one from
    // before the change.
    EXPECT_FALSE(publisher.Publish(SourceOf(source), out + "/photo.jpg", [&](int target) {
      const bool filled = fill(target);
      c.change();
      return filled;
    }));
    EXPECT_EQ(ReadFile(out + "/photo.jpg"), "old");
    EXPECT_EQ(FolderEntries(out), std::vector<std::string>{"photo.jpg"}) << "no temporary left";
  }
}

// Reads a file even when its mode lets nobody read it, as its owner may: by lending the owner read
// permission for the moment it takes.
std::string ReadFileAsItsOwner(const std::string& path) {
  // If the owner lacks read permission, it is lent for the read and the mode is put back after.
  // This covers the 0000 file.
  const mode_t mode = StatusOf(path).st_mode & 07777;
  if ((mode & S_IRUSR) != 0) return ReadFile(path);
  EXPECT_EQ(chmod(path.c_str(), mode | S_IRUSR), 0);
  const std::string bytes = ReadFile(path);
  EXPECT_EQ(chmod(path.c_str(), mode), 0);
  return bytes;
}

TEST_F(CopyFolderTest, DestinationThatIsTheSourceOrReadOnlyIsLeftAlone) {
  MakeSymlink(in, work / "in-link");
  MakeSymlink("../in/photo.jpg", out + "/link.jpg");
  ASSERT_EQ(link((in + "/photo.jpg").c_str(), (out + "/hard.jpg").c_str()), 0);
  // The names carry the modes in decimal: 0444 is 292, 0400 is 256, 0000 is 0.
  for (const mode_t mode : {0444, 0400, 0000}) {
    const std::string name = "read-only-" + std::to_string(mode) + ".jpg";
    WriteFile(out + "/" + name, "old");
    ASSERT_EQ(chmod((out + "/" + name).c_str(), mode), 0);
  }
  struct Case {
    const char* name;
    std::string to;
    std::string bytesThere;
    CopyFailure cause;
  };
  const std::string sourceBytes = ReadFile(in + "/photo.jpg");
  // A destination that is the source itself, reached by path, by linked folder, by link or by
  // second name, gives Other and leaves the bytes alone. A read-only destination gives
  // NoPermission, although the writable folder would let a rename replace it.
  const Case cases[] = {
      {"the source itself", in + "/photo.jpg", sourceBytes, CopyFailure::Other},
      {"the source through a linked folder", work / "in-link/photo.jpg", sourceBytes,
       CopyFailure::Other},
      {"a link to the source", out + "/link.jpg", sourceBytes, CopyFailure::Other},
      {"a second name of the source", out + "/hard.jpg", sourceBytes, CopyFailure::Other},
      {"read-only for all", out + "/read-only-292.jpg", "old", CopyFailure::NoPermission},
      {"read-only for the owner", out + "/read-only-256.jpg", "old", CopyFailure::NoPermission},
      {"no permission bits at all", out + "/read-only-0.jpg", "old", CopyFailure::NoPermission},
  };
  const std::vector<std::string> outBefore = FolderEntries(out);
  const std::vector<std::string> inBefore = FolderEntries(in);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(files->CopyReplacing(in + "/photo.jpg", c.to).Failure, c.cause);
    EXPECT_TRUE(ReadFileAsItsOwner(c.to) == c.bytesThere) << "bytes there";
    EXPECT_TRUE(ReadFile(in + "/photo.jpg") == sourceBytes) << "source";
  }
  EXPECT_EQ(FolderEntries(out), outBefore) << "nothing new, nothing replaced";
  EXPECT_EQ(FolderEntries(in), inBefore) << "nothing new, nothing replaced";
  // The link in `out` is still a link, not a file copied over it.
  EXPECT_EQ(StatusOf(out + "/link.jpg").st_mode & S_IFMT, static_cast<mode_t>(S_IFLNK));
}

TEST_F(CopyFolderTest, SparseSourceKeepsItsHoles) {
  const std::string source = in + "/sparse.htm";
  constexpr off_t kMiB = 1 << 20;
  const std::string data = PatternBytes(kMiB);
  const int fd = open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // Data, a 64 MiB hole, data, and a hole of 16 MiB at the end.
  EXPECT_EQ(pwrite(fd, data.data(), data.size(), 0), kMiB);
  EXPECT_EQ(pwrite(fd, data.data(), data.size(), 65 * kMiB), kMiB);
  // 1 MiB of data, a hole from 1 to 65 MiB, data from 65 to 66 MiB, and a hole up to 82 MiB.
  EXPECT_EQ(ftruncate(fd, 82 * kMiB), 0);
  close(fd);
  const struct stat from = StatusOf(source);
  // If more than 4 MiB is allocated, the holes were filled in, and there is nothing to compare
  // with.
  if (from.st_blocks * 512 > 4 * kMiB) GTEST_SKIP() << "the file system keeps no holes";

  ASSERT_TRUE(files->CopyReplacing(source, out + "/sparse.htm"));

  const struct stat to = StatusOf(out + "/sparse.htm");
  EXPECT_EQ(to.st_size, from.st_size);
  // 128 blocks of 512 bytes are the 64 KiB allowed beyond the source's allocation.
  EXPECT_LE(to.st_blocks, from.st_blocks + 128) << "allocated like the source, within 64 KiB";
  EXPECT_TRUE(ReadFile(out + "/sparse.htm") == ReadFile(source)) << "bytes";
}

// How much of a file's cached data still waits to reach the disk (Linux 6.5 and later).
struct CacheState {
  // The fields follow the order the cachestat call writes them in.
  std::uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
};
// Calls cachestat on the whole file. Any failure, such as a kernel without the call, gives
// nullopt.
std::optional<CacheState> CacheStateOf(const std::string& path) {
  constexpr long kCacheStat = 451;
  struct {
    std::uint64_t offset, length;
  } range{0, 0};
  CacheState state{};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const long result = syscall(kCacheStat, fd, &range, &state, 0);
  close(fd);
  if (result != 0) return std::nullopt;
  return state;
}

TEST_F(CopyFolderTest, CopyIsOnDiskBeforeItHasItsName) {
  const std::string source = in + "/large.jpg";
  LaySource(source, 8 << 20, 0644);
  if (!CacheStateOf(source)) GTEST_SKIP() << "the kernel cannot tell dirty pages (no cachestat)";
  const std::string destination = out + "/large.jpg";
  ASSERT_TRUE(files->CopyReplacing(source, destination));
  const std::optional<CacheState> state = CacheStateOf(destination);
  ASSERT_TRUE(state);
  // If pages stay dirty even after an explicit fsync, the file system cannot show a synced copy,
  // and the check is skipped.
  if (state->dirty > 0 && fsync(open(destination.c_str(), O_RDONLY | O_CLOEXEC)) == 0 &&
      CacheStateOf(destination)->dirty > 0)
    GTEST_SKIP() << "this file system keeps its pages dirty whatever is synced (tmpfs)";
  EXPECT_EQ(state->dirty, 0u) << "pages not yet written";
  EXPECT_EQ(state->writeback, 0u) << "pages being written";
}

// Dies half-way through filling its temporary, as a copy killed by the user would.
bool KilledHalfWay(const std::string& source, const std::string& destination) {
  const CopyPublisher publisher;
  publisher.Publish(CopySource{source, StatusOf(source)}, destination, [](int target) {
    const std::string half = PatternBytes(32 << 10);
    if (write(target, half.data(), half.size()) > 0) raise(SIGKILL);
    return false;
  });
  return false;
}

TEST_F(CopyFolderTest, KilledCopyLeavesNothingAndStaleTemporariesAreCleared) {
  const std::string source = in + "/photo.jpg";
  struct Case {
    const char* name;
    std::function<bool()> prepareChild;
    std::size_t hiddenLeftByTheKill;
  };
  // With unnamed files the kill leaves nothing behind. Where they are refused, one hidden
  // .kestrow- temporary is left.
  const Case cases[] = {
      {"unnamed temporary", Unrestricted, 0},
      {"hidden temporary, where unnamed files are refused", RefuseUnnamedFiles, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(RunInChild(
        [&] { return c.prepareChild() && KilledHalfWay(source, out + "/photo.jpg"); }));
    const std::vector<std::string> entries = FolderEntries(out);
    const auto isHidden = [](const std::string& name) { return name.rfind(".kestrow-", 0) == 0; };
    EXPECT_EQ(ReadFile(out + "/photo.jpg"), "old");
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), isHidden),
              static_cast<std::ptrdiff_t>(c.hiddenLeftByTheKill));
    EXPECT_EQ(entries.size(), 1 + c.hiddenLeftByTheKill) << "nothing else";
    // Clearing the folder removes it, with no copy made, and a later copy leaves nothing either.
    files->ClearStaleTemporaries(out);
    EXPECT_EQ(FolderEntries(out), std::vector<std::string>{"photo.jpg"});
    EXPECT_TRUE(RunInChild([&] {
      return c.prepareChild() && MakeSystemFileSystem()->CopyReplacing(source, out + "/photo.jpg");
    }));
    EXPECT_EQ(FolderEntries(out), std::vector<std::string>{"photo.jpg"});
    EXPECT_TRUE(ReadFile(out + "/photo.jpg") == ReadFile(source)) << "bytes";
    // Puts the older copy back for the next case.
    WriteFile(out + "/photo.jpg", "old");
  }
}

TEST_F(CopyFolderTest, ClearingSparesTemporariesInUseAndNamesNotOurs) {
  // Only .kestrow-Stale1 is expected to go. .kestrow-Held01 has the same form but is locked by a
  // child, .kestrow-Dir001 is a folder, and the other names do not have that form.
  const std::vector<std::string> spared = {".kestrow-Held01", ".kestrow-long-name", ".kestrow-x",
                                           ".new-Ab12Cd", "kestrow-Ab12Cd"};
  for (const std::string& name : spared) WriteFile(out + "/" + name, "x");
  WriteFile(out + "/.kestrow-Stale1", "left by a killed copy");
  MakeFolder(out + "/.kestrow-Dir001");
  HoldingChild writer([&] {
    const int fd = open((out + "/.kestrow-Held01").c_str(), O_RDONLY | O_CLOEXEC);
    return fd >= 0 && flock(fd, LOCK_EX) == 0;
  });
  ASSERT_TRUE(writer.Holding());

  files->ClearStaleTemporaries(out);

  std::vector<std::string> expected = spared;
  expected.push_back(".kestrow-Dir001");
  expected.push_back("photo.jpg");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderEntries(out), expected);
}

// Where unnamed files are refused, copies that replace a file and copies under a new name must
// both still be faithful.
TEST_F(CopyFolderTest, UnnamedFilesRefusedStillGiveFaithfulCopies) {
  EXPECT_TRUE(RunInChild([&] {
    return RefuseUnnamedFiles() &&
           MakeSystemFileSystem()->CopyReplacing(in + "/photo.jpg", out + "/photo.jpg") &&
           MakeSystemFileSystem()->CopyReplacing(in + "/photo.jpg", out + "/new.jpg");
  }));
  EXPECT_TRUE(ReadFile(out + "/photo.jpg") == ReadFile(in + "/photo.jpg")) << "replaced";
  EXPECT_TRUE(ReadFile(out + "/new.jpg") == ReadFile(in + "/photo.jpg")) << "new";
  EXPECT_EQ(FolderEntries(out), (std::vector<std::string>{"new.jpg", "photo.jpg"}));
}

TEST_F(CopyFolderTest, CopyWhoseDataCannotBeSyncedGetsNoName) {
  const std::vector<std::string> before = FolderEntries(out);
  EXPECT_TRUE(RunInChild([&] {
    // With every sync failing, plain copies and a batched copy each report failure.
    if (!FailEverySync()) return false;
    const std::unique_ptr<FileSystem> system = MakeSystemFileSystem();
    std::vector<CopyResult> batched;
    {
      const std::unique_ptr<CopyBatch> batch = system->StartCopies();
      batch->CopyReplacing(in + "/photo.jpg", out + "/batched.jpg",
                           [&](CopyResult result) { batched.push_back(result); });
    }
    return !system->CopyReplacing(in + "/photo.jpg", out + "/photo.jpg") &&
           !system->CopyReplacing(in + "/photo.jpg", out + "/new.jpg") && batched.size() == 1 &&
           !batched[0];
  }));
  EXPECT_EQ(FolderEntries(out), before) << "nothing named, no temporary left";
  EXPECT_EQ(ReadFile(out + "/photo.jpg"), "old");
}

// The syncs of a batch run side by side: the one that fails leaves its own copy without a name and
// is told so, while the copies synced with it, before and after it, get theirs in order.
TEST_F(CopyFolderTest, CopyWhoseSyncFailsAmongOthersSyncedWithItAloneGetsNoName) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the fault that fails the sync of one file is made on x86-64 only";
#endif
  // A size unlike the 64 KiB photo, so the sync fault hits only lost.jpg's copies.
  constexpr std::int64_t kLostBytes = 5000;
  LaySource(in + "/lost.jpg", kLostBytes, 0644);
  std::vector<std::string> told;
  std::vector<std::string> named = {"photo.jpg"};
  for (int copy = 0; copy < 12; ++copy) {
    const std::string name = std::to_string(copy) + ".jpg";
    // Copies 1, 6 and 11 come from lost.jpg and fail. The other nine are named, along with the
    // older photo.jpg.
    told.push_back(copy % 5 == 1 ? name + " failed" : name);
    if (copy % 5 != 1) named.push_back(name);
  }
  std::sort(named.begin(), named.end());

  EXPECT_TRUE(RunInChild([&] {
    if (!test::FailSyncOfFilesOfSize(kLostBytes)) return false;
    const std::unique_ptr<FileSystem> system = MakeSystemFileSystem();
    std::vector<std::string> results;
    {
      const std::unique_ptr<CopyBatch> batch = system->StartCopies();
      for (int copy = 0; copy < 12; ++copy) {
        const std::string name = std::to_string(copy) + ".jpg";
        batch->CopyReplacing(in + (copy % 5 == 1 ? "/lost.jpg" : "/photo.jpg"), out + "/" + name,
                             [&results, name](CopyResult result) {
                               results.push_back(result ? name : name + " failed");
                             });
      }
    }
    // Results come back in the order the copies were handed in, the failed ones in their places.
    return results == told;
  }));
  EXPECT_EQ(FolderEntries(out), named) << "no name for a lost copy, no temporary left";
}

TEST_F(CopyFolderTest, BatchNamesItsCopiesOnlyWhenItFinishes) {
  LaySource(in + "/entry", 3000, 0640);
  std::vector<std::string> told;
  const auto tell = [&](const std::string& what) {
    return [&told, what](CopyResult result) { told.push_back(what + (result ? "" : " failed")); };
  };
  const auto someBytes = [](ByteSink& target) {
    const unsigned char bytes[] = {'m', 'a', 'd', 'e'};
    return target.Write(bytes, sizeof bytes);
  };
  std::unique_ptr<CopyBatch> batch = files->StartCopies();
  batch->CopyReplacing(in + "/photo.jpg", out + "/photo.jpg", tell("copy"));
  batch->WriteReplacing(in + "/entry", out + "/page.html", "", WriteReversed, tell("written"));
  batch->CopyReplacing(in + "/gone.jpg", out + "/gone.jpg", tell("gone"));
  batch->WriteNewReplacing(out + "/made.js", "", 1'000'000'000, someBytes, tell("made"));

  // A missing source fails at once. Nothing else is reported or named until Finish, and photo.jpg
  // still holds "old".
  EXPECT_EQ(told, std::vector<std::string>{"gone failed"}) << "a copy that failed at once";
  EXPECT_EQ(FolderEntries(out), std::vector<std::string>{"photo.jpg"}) << "nothing named yet";
  EXPECT_EQ(ReadFile(out + "/photo.jpg"), "old");

  batch->Finish();
  // After Finish, the results come in the order the copies were handed in.
  EXPECT_EQ(told, (std::vector<std::string>{"gone failed", "copy", "written", "made"}));
  EXPECT_EQ(FolderEntries(out), (std::vector<std::string>{"made.js", "page.html", "photo.jpg"}));
  EXPECT_TRUE(ReadFile(out + "/photo.jpg") == ReadFile(in + "/photo.jpg"));
  EXPECT_EQ(ReadFile(out + "/made.js"), "made");

  // What is handed in after a Finish waits for the next, or for the batch's end.
  batch->CopyReplacing(in + "/photo.jpg", out + "/again.jpg", tell("again"));
  EXPECT_EQ(told.size(), 4u);
  // Destroying the batch finishes what it still holds.
  batch.reset();
  EXPECT_EQ(told.back(), "again");
  EXPECT_TRUE(ReadFile(out + "/again.jpg") == ReadFile(in + "/photo.jpg"));
}

TEST_F(CopyFolderTest, FullBatchNamesWhatItHoldsBeforeItIsFinished) {
  const std::unique_ptr<CopyBatch> batch = files->StartCopies();
  std::vector<int> named;
  // 300 copies of one source, each under its own name.
  for (int copy = 0; copy < 300; ++copy)
    batch->CopyReplacing(in + "/photo.jpg", out + "/" + std::to_string(copy) + ".jpg",
                         [&named, copy](CopyResult result) {
                           if (result) named.push_back(copy);
                         });
  EXPECT_GT(named.size(), 0u) << "a batch holds a bounded number of copies";
  EXPECT_LT(named.size(), 300u);
  batch->Finish();
  std::vector<int> inOrder(300);
  std::iota(inOrder.begin(), inOrder.end(), 0);
  EXPECT_EQ(named, inOrder) << "every copy named, in the order handed in";
  // 300 copies and the older photo.jpg.
  EXPECT_EQ(FolderEntries(out).size(), 301u);
}

// The origin a copy records, as the system's own tools read it; empty when it records none.
std::string RecordedAttribute(const std::string& path) {
  std::string value(8192, '\0');
  const ssize_t got = lgetxattr(path.c_str(), kOriginAttribute, value.data(), value.size());
  value.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return value;
}

bool WriteMade(ByteSink& target) {
  return target.Write(reinterpret_cast<const unsigned char*>("made"), 4);
}

// Written copies of either kind record their origin, under an unnamed temporary or a hidden one,
// and OriginOf reads back what a name holds.
TEST_F(CopyFolderTest, CopiesRecordTheirOriginAndItIsReadBack) {
  const std::string url = "https://h.example/img.php?id=3";
  ASSERT_TRUE(files->KeepsOrigins(out));
  // The origin is recorded for a written copy of a source, and for a file written new.
  ASSERT_TRUE(files->WriteReplacing(in + "/photo.jpg", out + "/img.jpg", url, WriteReversed));
  ASSERT_TRUE(files->WriteNewReplacing(out + "/made.js", url + "&made", 1'000'000'000, WriteMade));
  // Run in a child that refuses unnamed files, so the origin goes through a hidden temporary.
  EXPECT_TRUE(RunInChild([&] {
    return RefuseUnnamedFiles() &&
           MakeSystemFileSystem()->WriteNewReplacing(out + "/hidden.js", url + "&hidden",
                                                     1'000'000'000, WriteMade);
  }));
  ASSERT_TRUE(files->CopyReplacing(in + "/photo.jpg", out + "/plain.jpg"));
  MakeSymlink("img.jpg", out + "/link.jpg");
  EXPECT_EQ(RecordedAttribute(out + "/img.jpg"), url);
  EXPECT_EQ(RecordedAttribute(out + "/made.js"), url + "&made");
  EXPECT_EQ(RecordedAttribute(out + "/hidden.js"), url + "&hidden");

  struct Case {
    std::string name;
    bool exists;
    std::optional<std::string> url;
  };
  // A plain copy records no origin. Through a link, OriginOf gives none even though the target has
  // one. A missing name gives Exists false.
  for (const Case& c : std::initializer_list<Case>{
           {"img.jpg", true, url},
           {"made.js", true, url + "&made"},
           {"plain.jpg", true, std::nullopt},
           {"photo.jpg", true, std::nullopt},
           {"link.jpg", true, std::nullopt},
           {"missing.jpg", false, std::nullopt},
       }) {
    const FileOrigin origin = files->OriginOf(out + "/" + c.name);
    EXPECT_EQ(origin.Exists, c.exists) << c.name;
    EXPECT_EQ(origin.Url, c.url) << c.name;
  }
  EXPECT_FALSE(files->OriginOf(out + "/missing/x.jpg").Exists);
  EXPECT_FALSE(files->KeepsOrigins(out + "/missing"));
  EXPECT_EQ(FolderEntries(out), (std::vector<std::string>{"hidden.js", "img.jpg", "link.jpg",
                                                          "made.js", "photo.jpg", "plain.jpg"}));
}

// A record longer than a first read takes is read whole.
TEST_F(CopyFolderTest, ALongRecordIsReadWhole) {
  const std::string path = out + "/photo.jpg";
  // 18 + 3900 = 3918 bytes must come back whole.
  const std::string url = "https://h.example/" + std::string(3900, 'q');
  ASSERT_EQ(lsetxattr(path.c_str(), kOriginAttribute, url.data(), url.size(), 0), 0);
  EXPECT_EQ(MakeSystemFileSystem()->OriginOf(path).Url, url);
}

// On a file system that keeps no attributes the copy is made without its origin; where the origin
// cannot be recorded for another reason, no copy is made and nothing is left.
TEST_F(CopyFolderTest, AnOriginThatCannotBeRecordedFailsTheCopyUnlessNoneIsKept) {
  // EOPNOTSUPP stands for a file system that keeps no attributes: the copy is made, without its
  // origin. EIO fails the copy with Other and leaves "old" in place.
  EXPECT_TRUE(RunInChild([&] {
    return FailCall(__NR_fsetxattr, EOPNOTSUPP) &&
           MakeSystemFileSystem()->WriteReplacing(in + "/photo.jpg", out + "/kept.jpg",
                                                  "https://h.example/a", WriteReversed);
  }));
  EXPECT_TRUE(RunInChild([&] {
    return FailCall(__NR_fsetxattr, EIO) &&
           MakeSystemFileSystem()
                   ->WriteReplacing(in + "/photo.jpg", out + "/photo.jpg", "https://h.example/b",
                                    WriteReversed)
                   .Failure == CopyFailure::Other;
  }));
  EXPECT_TRUE(files->OriginOf(out + "/kept.jpg").Exists);
  EXPECT_EQ(files->OriginOf(out + "/kept.jpg").Url, std::nullopt);
  EXPECT_EQ(ReadFile(out + "/photo.jpg"), "old");
  EXPECT_EQ(FolderEntries(out), (std::vector<std::string>{"kept.jpg", "photo.jpg"}));
}

// A file system that keeps no modes (FAT through FUSE) takes copies with modes of its own; any
// other failure to give the mode fails the copy.
TEST_F(CopyFolderTest, AFileSystemWithoutModesStillTakesCopies) {
  // ENOSYS and EOPNOTSUPP from fchmod still give a copy. EIO gives Other, and new.jpg is never
  // named.
  for (const int error : {ENOSYS, EOPNOTSUPP}) {
    EXPECT_TRUE(RunInChild([&] {
      return FailCall(__NR_fchmod, error) &&
             MakeSystemFileSystem()->CopyReplacing(in + "/photo.jpg", out + "/photo.jpg");
    })) << error;
  }
  EXPECT_TRUE(ReadFile(out + "/photo.jpg") == ReadFile(in + "/photo.jpg"));
  EXPECT_TRUE(RunInChild([&] {
    return FailCall(__NR_fchmod, EIO) &&
           MakeSystemFileSystem()->CopyReplacing(in + "/photo.jpg", out + "/new.jpg").Failure ==
               CopyFailure::Other;
  }));
  EXPECT_EQ(FolderEntries(out), std::vector<std::string>{"photo.jpg"});
}
#endif  // !_WIN32

}  // namespace
}  // namespace kestrow::platform
