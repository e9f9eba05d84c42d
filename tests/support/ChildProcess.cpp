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
#include <cstdio>
#include <fstream>
#include <memory>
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

// The exit code of the child `pid` once it ends; -1 when a signal ended it.
int WaitForExitCode(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitForSuccess(pid_t pid) { return WaitForExitCode(pid) == 0; }

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File TemporaryFile() {
  File file(std::tmpfile(), &std::fclose);
  if (!file) throw std::runtime_error("no temporary file");
  return file;
}

std::string ContentsOf(std::FILE* file) {
  std::rewind(file);
  std::string contents;
  char buffer[4096];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, file))
    contents.append(buffer, got);
  return contents;
}

// Pointers to each text's characters, ended by a null pointer, as execve takes them.
std::vector<char*> NullEnded(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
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

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment) {
  // Files rather than pipes: a program that fills one pipe while the test drains the other stalls.
  const File out = TemporaryFile();
  const File err = TemporaryFile();
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envp = environment;
  const std::vector<char*> argvPointers = NullEnded(argv);
  const std::vector<char*> envpPointers = NullEnded(envp);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (dup2(fileno(out.get()), STDOUT_FILENO) < 0 || dup2(fileno(err.get()), STDERR_FILENO) < 0)
      _exit(127);
    alarm(kWatchdogSeconds);  // kept across execve
    execve(program.c_str(), argvPointers.data(), envpPointers.data());
    _exit(127);
  }
  ProgramRun run;
  run.ExitCode = WaitForExitCode(pid);
  run.Out = ContentsOf(out.get());
  run.Err = ContentsOf(err.get());
  return run;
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
