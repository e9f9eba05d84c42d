// SetTimer under the timer semantics of the run controller.
#include "shell/win/WinTimer.h"

namespace kestrow::win {

WinTimer::WinTimer(HWND window, UINT_PTR id, std::uint32_t milliseconds)
    : window_(window), id_(id), interval_(milliseconds) {}

WinTimer::~WinTimer() {
  if (armed_) KillTimer(window_, id_);
}

void WinTimer::SetInterval(std::uint32_t milliseconds) {
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  Rearm();
}

void WinTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Rearm();
}

void WinTimer::Rearm() {
  if (armed_) KillTimer(window_, id_);
  // SetTimer would treat 0 as its shortest interval; this timer's 0 means never.
  armed_ = enabled_ && interval_ != 0 && SetTimer(window_, id_, interval_, nullptr) != 0;
}

}  // namespace kestrow::win
