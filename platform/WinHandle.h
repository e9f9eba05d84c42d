// The owner of a Windows kernel object handle, for the platform layer and the native shell alike.
#pragma once

#include <windows.h>

#include <utility>

namespace kestrow::platform {

// A handle closed with CloseHandle exactly once. Windows' calls say "no handle" with null or with
// INVALID_HANDLE_VALUE, each call its own way; both mean none here, so the owner fits every call.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { Close(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE Get() const { return handle_; }
  bool IsOpen() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  explicit operator bool() const { return IsOpen(); }

  // Closes now and tells whether the close succeeded, so a copy whose data did not arrive is not
  // counted as made.
  bool Close() {
    if (!IsOpen()) return true;
    return CloseHandle(std::exchange(handle_, nullptr)) != 0;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace kestrow::platform
