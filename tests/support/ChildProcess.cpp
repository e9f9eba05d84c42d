// Forked children: a one-shot body with a watchdog, and a child that holds something until told.
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string>

namespace kestrow::test {
namespace {

// Long enough for any honest call, short enough that a blocked one fails the test soon.
constexpr unsigned kWatchdogSeconds = 20;
constexpr uid_t kNobody = 65534;

// The child must never return into the test framework: that would run the rest of the test
// program twice and let its destructors remove the parent's temporary folders.
[[noreturn]] void EndChild(const std::function<bool()>& body) {
  bool answer = false;
  try {
    answer = body();
  } catch (...) {
    answer = false;
  }
  _exit(answer ? 0 : 1);
}

bool WaitForSuccess(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool RunInChild(const std::function<bool()>& body) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    alarm(kWatchdogSeconds);
    EndChild(body);
  }
  return WaitForSuccess(pid);
}

bool CapMemoryGrowth(std::size_t bytes) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("VmSize:")) continue;
    const rlim_t mapped = std::stoull(line.substr(7)) * 1024;  // given in kB
    const rlimit limit{mapped + bytes, mapped + bytes};
    return setrlimit(RLIMIT_AS, &limit) == 0;
  }
  return false;
}

bool BecomeNobody() { return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0; }

namespace {

bool WriteProcFile(const char* path, const std::string& text) {
  std::ofstream file(path);
  return static_cast<bool>(file << text << std::flush);
}

// Root in a user namespace of its own, as the user it was outside.
bool EnterOwnUserNamespace() {
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
         WriteProcFile("/proc/self/setgroups", "deny") &&
         WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

}  // namespace

bool EnterOwnMountNamespace() {
  const bool entered = (getuid() == 0 && unshare(CLONE_NEWNS) == 0) || EnterOwnUserNamespace();
  // Mounts made here must not travel back to the namespace we came from.
  return entered && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool MountEmptyFileSystem(const std::string& folder) {
  return mount("kestrow-test", folder.c_str(), "tmpfs", 0, "size=1m") == 0;
}

HoldingChild::HoldingChild(const std::function<bool()>& acquire) {
  int ready[2];
  int release[2];
  if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
  if (pipe(release) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(ready[0]);
    close(release[1]);
    EndChild([&] {
      const char held = acquire() ? 1 : 0;
      if (write(ready[1], &held, 1) != 1) return false;
      char ignored;
      // Blocks until the parent closes its end, by Release() or by ending.
      return read(release[0], &ignored, 1) == 0;
    });
  }
  close(ready[1]);
  close(release[0]);
  release_fd_ = release[1];
  char held = 0;
  holding_ = read(ready[0], &held, 1) == 1 && held == 1;
  close(ready[0]);
}

HoldingChild::~HoldingChild() { Release(); }

void HoldingChild::Release() {
  if (pid_ < 0) return;
  close(release_fd_);
  WaitForSuccess(pid_);
  pid_ = -1;
}

}  // namespace kestrow::test
