// The window timer on QTimer.
#include "shell/qt/TTimer.h"

#include <algorithm>
#include <limits>

namespace kestrow::qt {

namespace {

// QTimer takes a signed int. Longer intervals wait as long as it can, as the Windows timer clamps
// an oversized interval to its own maximum rather than firing early.
int QtInterval(std::uint32_t milliseconds) {
  constexpr auto kLongest = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
  return static_cast<int>(std::min(milliseconds, kLongest));
}

}  // namespace

TTimer::TTimer(std::uint32_t milliseconds, QObject* owner)
    : QObject(owner), clock_(this), interval_(milliseconds) {
  connect(&clock_, &QTimer::timeout, this, &TTimer::Tick);
}

void TTimer::SetInterval(std::uint32_t milliseconds) {
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  if (enabled_) Rearm();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Rearm();
}

void TTimer::Tick() { emit OnTimer(); }

void TTimer::Rearm() {
  // A QTimer of 0 ms would fire on every pass of the event loop; this timer must never tick then.
  if (!enabled_ || interval_ == 0) {
    clock_.stop();
    return;
  }
  clock_.start(QtInterval(interval_));
  ++arm_count_;
}

}  // namespace kestrow::qt
