// The window timer keeps the rules the run controller counts on: no re-arm for an unchanged value,
// a fresh phase for a new interval or an enable, no tick after a disable, none at all at 0 ms.
#include "shell/qt/TTimer.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>
#include <limits>

#include "tests/shell/offscreen_app.h"

namespace kestrow::qt {
namespace {

// Hands back the QTimer the TTimer holds as a child, so a test can read the interval the clock was
// really armed with. It dereferences the first QTimer child it finds, so every TTimer under test
// must own one.
const QTimer& ClockOf(const TTimer& timer) { return *timer.findChild<QTimer*>(); }

TEST(TTimerTest, StartsDisabledWithItsInterval) {
  TTimer timer(500, nullptr);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 500u);
  EXPECT_FALSE(timer.IsArmed());
}

// ArmCount counts each time the inner clock is started, so one enable gives exactly one arming.
TEST(TTimerTest, EnablingArmsAtTheInterval) {
  TTimer timer(60000, nullptr);
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.IsArmed());
  EXPECT_EQ(timer.ArmCount(), 1);
  EXPECT_EQ(ClockOf(timer).interval(), 60000);
}

// A repeated enable and a SetInterval with the current value must both leave ArmCount at 1, which
// shows the clock was not restarted.
TEST(TTimerTest, SettingTheValuesItHasDoesNothing) {
  TTimer timer(60000, nullptr);
  timer.SetEnabled(true);
  timer.SetEnabled(true);
  timer.SetInterval(60000);
  EXPECT_EQ(timer.ArmCount(), 1) << "an unchanged value must keep the phase";
}

TEST(TTimerTest, ChangingTheIntervalOfAnEnabledTimerArmsItAfresh) {
  TTimer timer(60000, nullptr);
  timer.SetEnabled(true);
  timer.SetInterval(30000);
  EXPECT_EQ(timer.ArmCount(), 2);
  EXPECT_TRUE(timer.IsArmed());
  EXPECT_EQ(ClockOf(timer).interval(), 30000);
}

// While disabled, a new interval is only stored: nothing is armed until the enable that follows,
// which picks it up.
TEST(TTimerTest, ChangingTheIntervalOfADisabledTimerArmsNothing) {
  TTimer timer(60000, nullptr);
  timer.SetInterval(30000);
  EXPECT_EQ(timer.ArmCount(), 0);
  EXPECT_FALSE(timer.IsArmed());
  timer.SetEnabled(true);
  EXPECT_EQ(ClockOf(timer).interval(), 30000) << "the enable uses the interval set while disabled";
}

TEST(TTimerTest, DisablingCancelsTheComingTick) {
  TTimer timer(10, nullptr);
  timer.SetEnabled(true);
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.IsArmed());
}

// Both orders are tried, zeroing an enabled timer and enabling one already at zero. In each the
// clock stays unarmed while Enabled() still reports true.
TEST(TTimerTest, AnIntervalOfZeroNeverTicks) {
  struct Case {
    const char* name;
    bool enableFirst;
  };
  for (const Case& c : {Case{"enabled, then 0", true}, Case{"0, then enabled", false}}) {
    TTimer timer(1000, nullptr);
    if (c.enableFirst) timer.SetEnabled(true);
    timer.SetInterval(0);
    timer.SetEnabled(true);
    EXPECT_FALSE(timer.IsArmed()) << c.name;
    EXPECT_TRUE(timer.Enabled()) << c.name << ": the flag still reads as set";
  }
}

TEST(TTimerTest, LeavingZeroArmsAgain) {
  TTimer timer(0, nullptr);
  timer.SetEnabled(true);
  timer.SetInterval(1000);
  EXPECT_TRUE(timer.IsArmed());
}

// The largest uint32 is more than a QTimer int can hold, so the armed interval is clamped to int's
// maximum. Interval() still returns the unclamped value.
TEST(TTimerTest, AnIntervalBeyondQtsRangeWaitsAsLongAsQtCan) {
  TTimer timer(std::numeric_limits<std::uint32_t>::max(), nullptr);
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.IsArmed());
  EXPECT_EQ(ClockOf(timer).interval(), std::numeric_limits<int>::max());
  EXPECT_EQ(timer.Interval(), std::numeric_limits<std::uint32_t>::max())
      << "the interval read back is the one set";
}

TEST(TTimerTest, TheClocksTimeoutRunsTheTick) {
  TTimer timer(1000, nullptr);
  QSignalSpy ticks(&timer, &TTimer::OnTimer);
  // Emits the clock's timeout signal by name, so the spy proves timeout is wired to OnTimer
  // without waiting out an interval. Tick() is then shown to emit OnTimer too.
  QMetaObject::invokeMethod(const_cast<QTimer*>(&ClockOf(timer)), "timeout", Qt::DirectConnection);
  EXPECT_EQ(ticks.count(), 1);
  timer.Tick();
  EXPECT_EQ(ticks.count(), 2);
}

}  // namespace
}  // namespace kestrow::qt
