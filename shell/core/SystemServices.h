// The real machine behind the main window: the system's file system and clock, the user's number
// separators, and the user's settings store. Both desktop programs start from it; tests hand the
// window services of their own instead.
#pragma once

#include <memory>
#include <optional>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/UserRegistry.h"
#include "shell/core/MainFormLogic.h"

namespace kestrow::shell {

class SystemServices {
 public:
  SystemServices();
  SystemServices(const SystemServices&) = delete;
  SystemServices& operator=(const SystemServices&) = delete;

  // The window's services over this object, which must outlive the window. The settings store is
  // opened only when the window asks, after the guard has let this copy run: reading it may set a
  // damaged file aside.
  MainFormServices Services();

 private:
  std::unique_ptr<platform::FileSystem> files_;
  platform::SystemClock clock_;
  std::optional<platform::UserRegistry> registry_;
};

}  // namespace kestrow::shell
