// Owners for the Windows handles the program holds, each released exactly once.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/WinHandle.h"

namespace kestrow::win {

using platform::UniqueHandle;

// A window, destroyed with DestroyWindow unless it is gone already.
class UniqueWindow {
 public:
  UniqueWindow() = default;
  explicit UniqueWindow(HWND window) : window_(window) {}
  UniqueWindow(UniqueWindow&& other) noexcept : window_(std::exchange(other.window_, nullptr)) {}
  UniqueWindow& operator=(UniqueWindow&& other) noexcept {
    std::swap(window_, other.window_);
    return *this;
  }
  ~UniqueWindow() {
    if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
  }
  HWND Get() const { return window_; }

 private:
  HWND window_ = nullptr;
};

// A menu loaded from the resources, destroyed with DestroyMenu.
class UniqueMenu {
 public:
  explicit UniqueMenu(HMENU menu) : menu_(menu) {}
  UniqueMenu(const UniqueMenu&) = delete;
  UniqueMenu& operator=(const UniqueMenu&) = delete;
  ~UniqueMenu() {
    if (menu_ != nullptr) DestroyMenu(menu_);
  }
  HMENU Get() const { return menu_; }

 private:
  HMENU menu_;
};

// A COM interface pointer, released once.
template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  Interface** Put() { return &pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  Interface* pointer_ = nullptr;
};

// UTF-8 to UTF-16 for the wide calls; text that is no UTF-8 shows as nothing.
std::wstring Wide(std::string_view utf8);
// UTF-16 from a window or a call back to UTF-8.
std::string Utf8(std::wstring_view wide);

}  // namespace kestrow::win
