// The faults: seccomp filters that refuse calls or answer them in their place, and a file-size
// limit whose signal ends the process.
#include "tests/support/SystemFaults.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>

namespace kestrow::test {
namespace {

// Installs `filter` for the calling process; no call it refuses can be made again.
template <std::size_t Size>
bool InstallFilter(const sock_filter (&filter)[Size]) {
  const sock_fprog program{static_cast<unsigned short>(Size), const_cast<sock_filter*>(filter)};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

std::int64_t failingSyncSize = -1;

// The trapped fdatasync's answer, set in its place: an error for a file of the failing size, else
// that of an fsync, which the filter lets through and which syncs at least as much.
void AnswerTrappedSync(int, siginfo_t*, void* context) {
#if defined(__x86_64__)
  greg_t* const registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  const int saved = errno;
  const int fd = static_cast<int>(registers[REG_RDI]);
  struct stat status {};
  if (fstat(fd, &status) == 0 && status.st_size == failingSyncSize)
    registers[REG_RAX] = -EIO;
  else
    registers[REG_RAX] = fsync(fd) == 0 ? 0 : -errno;
  errno = saved;
#else
  (void)context;
#endif
}

}  // namespace

bool FailSyncOfFilesOfSize(std::int64_t bytes) {
#if defined(__x86_64__)
  failingSyncSize = bytes;
  struct sigaction answer {};
  answer.sa_sigaction = AnswerTrappedSync;
  answer.sa_flags = SA_SIGINFO;
  const sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fdatasync, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return sigaction(SIGSYS, &answer, nullptr) == 0 && InstallFilter(filter);
#else
  (void)bytes;
  return false;
#endif
}

bool RefuseUnnamedFiles() {
  const sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return InstallFilter(filter) && open(".", O_TMPFILE | O_WRONLY, 0600) < 0 && errno == EOPNOTSUPP;
}

bool FailEverySync() {
  const sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fdatasync, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_syncfs, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return InstallFilter(filter);
}

bool FailCall(long call, int error) {
  const sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return InstallFilter(filter);
}

// SIGXFSZ is put back to its default action, which ends the process: the program ignores it once
// it has made a copy, and the child inherits that.
bool EndAtFileSize(std::uint64_t bytes) {
  const rlimit noCore{0, 0};
  const rlimit size{bytes, bytes};
  return std::signal(SIGXFSZ, SIG_DFL) != SIG_ERR && setrlimit(RLIMIT_CORE, &noCore) == 0 &&
         setrlimit(RLIMIT_FSIZE, &size) == 0;
}

}  // namespace kestrow::test
