// Fakes for the seams that real time would otherwise drive: the clock, the periodic timer and the
// shell's side of a pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/PassObserver.h"
#include "engine/Timer.h"
#include "platform/Clock.h"

namespace kestrow::test {

class FakeClock final : public platform::Clock {
 public:
  platform::LocalDateTime Now() const override { return now; }
  platform::LocalDateTime now{2002, 3, 4, 5, 6, 8};
};

// A timer driven by Advance(): it keeps the timer semantics of the real one, and counts how often
// it was armed so tests can tell a kept phase from a fresh one.
class FakeTimer final : public engine::Timer {
 public:
  void SetInterval(std::uint32_t milliseconds) override;
  void SetEnabled(bool enabled) override;
  std::uint32_t Interval() const override { return interval_; }
  bool Enabled() const override { return enabled_; }

  // Lets `milliseconds` pass, calling `onTick` for each tick that falls due.
  template <typename OnTick>
  void Advance(std::uint64_t milliseconds, OnTick&& onTick) {
    const std::uint64_t end = now_ + milliseconds;
    while (enabled_ && interval_ != 0 && next_tick_ <= end) {
      now_ = next_tick_;
      next_tick_ = now_ + interval_;
      onTick();
    }
    now_ = end;
  }

  int ArmCount() const { return arm_count_; }
  // Milliseconds until the coming tick; meaningful only while the timer can tick.
  std::uint64_t UntilNextTick() const { return next_tick_ - now_; }

 private:
  void Arm();

  std::uint32_t interval_ = 1000;
  bool enabled_ = false;
  std::uint64_t now_ = 0;
  std::uint64_t next_tick_ = 0;
  int arm_count_ = 0;
};

// Records every call a pass makes to the shell.
class RecordingObserver final : public engine::PassObserver {
 public:
  void ShowCopyingPicture() override { calls.push_back("picture"); }
  void EnableAccessTimer() override { calls.push_back("access-timer"); }
  void ShowSummaries(const std::string& statusLine, const std::string& trayHint) override {
    calls.push_back("summaries");
    this->statusLine = statusLine;
    this->trayHint = trayHint;
  }

  std::vector<std::string> calls;
  std::string statusLine;
  std::string trayHint;
};

}  // namespace kestrow::test
