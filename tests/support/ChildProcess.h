// Forked child processes for tests that need another process, another user or process-wide limits,
// so that none of it touches the test process itself.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kestrow::test {

// Runs `body` in a forked child and gives its answer. A child that throws, crashes or is still
// running after a watchdog of some seconds (a call that blocks) answers false.
bool RunInChild(const std::function<bool()>& body);

// What a program run to its end gave: its exit code (-1 when a signal ended it, or it could not
// start) and what it wrote on its standard output and standard error.
struct ProgramRun {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

// Runs `program` with `arguments` and with `environment` ("NAME=value" each) as its whole
// environment, and waits for its end. One still running after a watchdog of some seconds is ended.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment);

// Turns the calling process into the unprivileged user nobody (65534); false when it cannot.
bool BecomeNobody();

// Gives the calling process mount rights of its own, so that what it mounts nobody else sees: a
// mount namespace of its own, inside a user namespace of its own where it is not root. False when
// the system allows neither.
bool EnterOwnMountNamespace();

// Mounts an empty tmpfs over `folder`; false when it cannot.
bool MountEmptyFileSystem(const std::string& folder);

// Lets the calling process map at most `bytes` more memory than it has mapped now, so a runaway
// allocation fails soon instead of taking the machine's memory. Measured from what is mapped, it
// works as well under AddressSanitizer, whose shadow is mapped already. False when it cannot.
bool CapMemoryGrowth(std::size_t bytes);

// A child that acquires something (an open file, a lease) and keeps it until Release() or the end
// of the object, so the test can watch how another process's hold looks from here.
class HoldingChild {
 public:
  explicit HoldingChild(const std::function<bool()>& acquire);
  ~HoldingChild();
  HoldingChild(const HoldingChild&) = delete;
  HoldingChild& operator=(const HoldingChild&) = delete;

  // Whether `acquire` succeeded in the child.
  bool Holding() const { return holding_; }
  // Lets the child end and waits for it.
  void Release();

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool holding_ = false;
};

}  // namespace kestrow::test
