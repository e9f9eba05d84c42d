// Another Windows process holding a file open with a chosen access and share mode (hold_file.exe),
// so tests can watch how that hold looks from here. Windows only.
#pragma once

#include <windows.h>

#include <string>

namespace kestrow::test {

class HoldingProcess {
 public:
  // Starts hold_file.exe, which lies beside the running test program, with these arguments (see
  // hold_file.cpp), and waits until it has the file open or was refused.
  HoldingProcess(const std::string& access, const std::string& share, const std::string& path);
  ~HoldingProcess();
  HoldingProcess(const HoldingProcess&) = delete;
  HoldingProcess& operator=(const HoldingProcess&) = delete;

  // Whether the holder has the file open.
  bool Holding() const { return holding_; }
  // Lets the holder close the file and end, and waits for it.
  void Release();

 private:
  PROCESS_INFORMATION process_{};
  HANDLE input_ = INVALID_HANDLE_VALUE;
  bool holding_ = false;
};

}  // namespace kestrow::test
