// The least a steady pass has to do, as one plain program on one thread: list the copy folder into a
// table of names and times, list the cache folder and look each name up in that table, then total
// both folders by opening every file exclusively (open, write lease, status, close). No stamp text,
// no settings, no layers: run_bench.sh holds Kestrow's own figures against this one.
//
// kestrow-floor CACHE_DIR COPY_DIR prints the listed count, the number found in the table and the two
// totals, so that none of the work can be left out.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <unordered_map>

namespace {

struct DirCloser {
  DIR* dir;
  ~DirCloser() {
    if (dir != nullptr) ::closedir(dir);
  }
};

bool IsListed(const dirent* entry) {
  return entry->d_name[0] != '.' && (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN);
}

// Every normal file of the folder with its last-write second, as the ledger needs it.
template <typename Visit>
void ListFolder(const char* folder, Visit visit) {
  const DirCloser dir{::opendir(folder)};
  if (dir.dir == nullptr) return;
  const int dirFd = ::dirfd(dir.dir);
  while (const dirent* entry = ::readdir(dir.dir)) {
    if (!IsListed(entry)) continue;
    struct stat status {};
    if (::fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode))
      continue;
    visit(entry->d_name, status.st_mtime);
  }
}

// The size of every file no other descriptor is open on.
std::int64_t ExclusiveTotal(const char* folder) {
  std::int64_t total = 0;
  const DirCloser dir{::opendir(folder)};
  if (dir.dir == nullptr) return total;
  const int dirFd = ::dirfd(dir.dir);
  while (const dirent* entry = ::readdir(dir.dir)) {
    if (!IsListed(entry)) continue;
    const int fd =
        ::openat(dirFd, entry->d_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    struct stat status {};
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 && ::fstat(fd, &status) == 0 &&
        S_ISREG(status.st_mode))
      total += status.st_size;
    ::close(fd);  // the close gives the lease up
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kestrow-floor CACHE_DIR COPY_DIR\n");
    return 2;
  }
  std::signal(SIGIO, SIG_IGN);
  std::unordered_map<std::string, std::time_t> copied;
  ListFolder(argv[2], [&](const char* name, std::time_t when) { copied.emplace(name, when); });
  long listed = 0;
  long known = 0;
  ListFolder(argv[1], [&](const char* name, std::time_t when) {
    ++listed;
    const auto found = copied.find(name);
    if (found != copied.end() && when <= found->second) ++known;
  });
  const std::int64_t cacheTotal = ExclusiveTotal(argv[1]);
  const std::int64_t copyTotal = ExclusiveTotal(argv[2]);
  std::printf("listed %ld, already copied %ld, cache %lld bytes, copy %lld bytes\n", listed, known,
              static_cast<long long>(cacheTotal), static_cast<long long>(copyTotal));
  return 0;
}
