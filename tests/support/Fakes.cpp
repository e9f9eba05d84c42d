// The fake timer's arming rules.
#include "tests/support/Fakes.h"

namespace kestrow::test {

// Re-arms only on a real change while enabled, so setting the same interval again keeps the phase
// and ArmCount.
void FakeTimer::SetInterval(std::uint32_t milliseconds) {
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  if (enabled_) Arm();
}

void FakeTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled_) Arm();
}

// With now at 2500 and an interval of 1000, the next tick falls at 3500.
void FakeTimer::Arm() {
  next_tick_ = now_ + interval_;
  ++arm_count_;
}

}  // namespace kestrow::test
