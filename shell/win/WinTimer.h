// A window-message timer (SetTimer) with the behaviour the run controller relies on: setting a
// value the timer already has does nothing, a change of interval or an enable arms it afresh, a
// disable cancels the coming tick, and an interval of 0 never ticks.
#pragma once

#include <windows.h>

#include <cstdint>

#include "engine/Timer.h"

namespace kestrow::win {

class WinTimer final : public engine::Timer {
 public:
  // Created disabled; its ticks arrive at `window` as WM_TIMER with `id`.
  WinTimer(HWND window, UINT_PTR id, std::uint32_t milliseconds);
  ~WinTimer() override;
  WinTimer(const WinTimer&) = delete;
  WinTimer& operator=(const WinTimer&) = delete;

  void SetInterval(std::uint32_t milliseconds) override;
  void SetEnabled(bool enabled) override;
  std::uint32_t Interval() const override { return interval_; }
  bool Enabled() const override { return enabled_; }
  UINT_PTR Id() const { return id_; }
  // Whether a tick is on its way.
  bool IsArmed() const { return armed_; }

 private:
  void Rearm();

  HWND window_;
  UINT_PTR id_;
  std::uint32_t interval_;
  bool enabled_ = false;
  bool armed_ = false;
};

}  // namespace kestrow::win
