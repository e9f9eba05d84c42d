// The run controller on a fake timer and clock with real folders: the immediate pass, periodic
// passes, restarts that keep or renew the timer's phase, Stop and Start, the final pass and
// failures during Start.
#include "engine/RunController.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "engine/RunPreparation.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempDir.h"

namespace kestrow::engine {
namespace {

using test::TempDir;

// Drives a RunController through a bench that joins real temporary folders to a fake timer and
// clock, so tests advance time by hand and count passes by the observer's summaries. Start runs
// the before-run callback with the timer off, prepares and stamps the run, makes one pass, then
// sets Running and arms the timer, after which each tick adds a pass. The tests check what
// RestartIfRunning, StopRun and FinalPass keep, renew or drop, and what state a throw from the
// callback or a pass leaves. kMinute is the interval the default settings arm, in milliseconds.
constexpr std::uint64_t kMinute = 60000;

// Counts passes by their summaries, and lets a test look at the run state during a pass.
class PassCounter final : public PassObserver {
 public:
  // The other two shell calls do nothing here; only the summaries, which each pass ends with, mark
  // a pass.
  void ShowCopyingPicture() override {}
  void EnableAccessTimer() override {}
  void ShowSummaries(const std::string&, const std::string&) override {
    ++passes;
    // The count rises before the hook runs, so a pass whose hook throws still counts, which the
    // failed-restart test relies on to reach three passes.
    if (duringPass) duringPass();
  }

  int passes = 0;
  // Set by a test to look at state mid-pass or to throw from inside the pass; left empty, nothing
  // runs.
  std::function<void()> duringPass;
};

// Gives the controller real cache and copy folders on top of default settings, with a fake timer
// and clock that the test moves by hand.
struct ControllerBench {
  ControllerBench() {
    settings.CacheFolder = cache.Path();
    settings.CopyFolder = copy.Path();
  }

  // Moves the fake time forward, calling OnTick for each tick that falls due, as a platform timer
  // would: after arming, Advance(kMinute - 1) gives no tick and one more millisecond gives one.
  void Advance(std::uint64_t milliseconds) {
    timer.Advance(milliseconds, [this] { controller.OnTick(); });
  }
  // An empty before-run callback, so the settings stay as the test left them.
  void Start() {
    controller.Start([] {});
  }

  TempDir cache;
  TempDir copy;
  std::unique_ptr<platform::FileSystem> files = platform::MakeSystemFileSystem();
  PassCounter observer;
  test::FakeTimer timer;
  test::FakeClock clock;
  CopySettings settings = CopySettings::WithDefaults();
  RunState state;
  // Declared last so every member it takes by reference is built before it and destroyed after it;
  // the empty braces give default number separators.
  RunController controller{settings, state, timer, clock, PassServices{*files, observer, {}}};
};

// ScanTime is in seconds and its product with 1000 wraps in 32 bits: 4294968 * 1000 = 4294968000,
// less 2^32 leaves 704; -1 gives -1000, read unsigned as 4294966296; INT32_MAX gives the same, and
// INT32_MIN * 1000 is an exact multiple of 2^32, so 0.
TEST(ScanIntervalMillisecondsTest, IsTheWrapped32BitProductReadAsUnsigned) {
  struct Case {
    std::int32_t scanTime;
    std::uint32_t milliseconds;
  };
  const Case cases[] = {
      {0, 0u},
      {60, 60000u},
      {4294967, 4294967000u},
      {4294968, 704u},
      {-1, 4294966296u},
      {INT32_MAX, 4294966296u},
      {INT32_MIN, 0u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScanIntervalMilliseconds(c.scanTime), c.milliseconds) << "ScanTime " << c.scanTime;
}

// Checks the order inside Start: the hook sees preparation and stamp done but Running and the
// timer still off, and both are on once Start returns.
TEST(RunControllerTest, StartPreparesStampsPassesAndThenArmsTheTimer) {
  ControllerBench bench;
  bench.clock.now = {2024, 10, 9, 12, 0, 1};
  bool checked = false;
  bench.observer.duringPass = [&] {
    EXPECT_NE(bench.state.ExtensionList, nullptr) << "prepared before the pass";
    EXPECT_EQ(bench.state.RunStamp, "2024/10/09 12/00/01") << "stamped before the pass";
    EXPECT_FALSE(bench.timer.Enabled()) << "armed only after the pass";
    EXPECT_FALSE(bench.state.Running) << "set only after the pass";
    checked = true;
  };

  bench.Start();

  EXPECT_TRUE(checked);
  bench.observer.duringPass = nullptr;
  EXPECT_TRUE(bench.state.Running);
  EXPECT_EQ(bench.observer.passes, 1);
  EXPECT_TRUE(bench.timer.Enabled());
  EXPECT_EQ(bench.timer.Interval(), kMinute);

  // Ticks fall at whole intervals from arming: 59999 ms adds nothing, the next millisecond adds a
  // pass, and three more minutes add three, five in all.
  bench.Advance(kMinute - 1);
  EXPECT_EQ(bench.observer.passes, 1) << "just before the first tick";
  bench.Advance(1);
  EXPECT_EQ(bench.observer.passes, 2) << "at the first tick";
  bench.Advance(3 * kMinute);
  EXPECT_EQ(bench.observer.passes, 5) << "one pass a minute";
}

// A ScanTime of 0 gives a zero interval: the timer stays enabled but the fake never ticks it, so a
// whole day adds no pass and only Start and the restart make one.
TEST(RunControllerTest, ScanTimeZeroPassesOnlyAtStartAndRestart) {
  ControllerBench bench;
  bench.settings.ScanTime = 0;

  bench.Start();
  bench.Advance(24 * 60 * kMinute);
  EXPECT_EQ(bench.observer.passes, 1) << "after Start";

  bench.controller.RestartIfRunning();
  bench.Advance(24 * 60 * kMinute);
  EXPECT_EQ(bench.observer.passes, 2) << "after the restart";
  EXPECT_TRUE(bench.timer.Enabled());
  EXPECT_EQ(bench.timer.Interval(), 0u);
}

// An unchanged interval gives an immediate pass without re-arming, so the next tick stays 60000 -
// 20000 = 40000 ms away rather than a full minute.
TEST(RunControllerTest, RestartWithTheSameScanTimeKeepsTheTimersPhase) {
  ControllerBench bench;
  bench.Start();
  bench.Advance(20000);
  const int armCount = bench.timer.ArmCount();

  bench.controller.RestartIfRunning();

  EXPECT_EQ(bench.observer.passes, 2) << "an immediate pass";
  EXPECT_EQ(bench.timer.ArmCount(), armCount) << "not armed afresh";
  EXPECT_EQ(bench.timer.UntilNextTick(), 40000u);
  bench.Advance(40000);
  EXPECT_EQ(bench.observer.passes, 3) << "the tick came at the old phase";
}

// A changed interval re-arms the timer once, so the next tick is a full 10 * 1000 = 10000 ms from
// the restart.
TEST(RunControllerTest, RestartWithAnotherScanTimeArmsTheTimerAfresh) {
  ControllerBench bench;
  bench.Start();
  bench.Advance(20000);
  const int armCount = bench.timer.ArmCount();

  bench.settings.ScanTime = 10;
  bench.controller.RestartIfRunning();

  EXPECT_EQ(bench.timer.ArmCount(), armCount + 1);
  EXPECT_EQ(bench.timer.Interval(), 10000u);
  EXPECT_EQ(bench.timer.UntilNextTick(), 10000u);
}

// The 2000-byte file in the copy folder gives the ledger one entry at Start; deleting it and
// restarting shows the ledger read again from the folder and the stamp taken again from the clock.
TEST(RunControllerTest, RestartRebuildsTheLedgerAndMovesTheRunStamp) {
  ControllerBench bench;
  test::WriteFile(bench.copy / "deleted-later.jpg", std::string(2000, 'x'));
  bench.Start();
  ASSERT_EQ(bench.state.CopiedLedger->Count(), 1u);

  std::remove((bench.copy / "deleted-later.jpg").c_str());
  bench.clock.now = {2024, 10, 9, 13, 0, 0};
  bench.controller.RestartIfRunning();

  EXPECT_EQ(bench.state.CopiedLedger->Count(), 0u);
  EXPECT_EQ(bench.state.RunStamp, "2024/10/09 13/00/00");
}

// Restart acts only while Running; from idle it neither passes, prepares nor arms.
TEST(RunControllerTest, RestartWhileIdleDoesNothing) {
  ControllerBench bench;
  bench.controller.RestartIfRunning();
  EXPECT_EQ(bench.observer.passes, 0);
  EXPECT_EQ(bench.state.ExtensionList, nullptr) << "no preparation";
  EXPECT_FALSE(bench.timer.Enabled());
}

// Stop drops the timer and the Running flag but keeps lists, stamp and counters, so a second Start
// adds to them: 1 + 1 files and 2000 + 3000 bytes.
TEST(RunControllerTest, StopThenStartContinuesTheCounters) {
  ControllerBench bench;
  test::WriteFile(bench.cache / "a.jpg", std::string(2000, 'a'));
  bench.Start();
  ASSERT_EQ(bench.state.CopiedCount, 1);
  const std::string firstStamp = bench.state.RunStamp;

  bench.controller.StopRun();
  EXPECT_FALSE(bench.state.Running);
  EXPECT_FALSE(bench.timer.Enabled());
  EXPECT_NE(bench.state.CopiedLedger, nullptr) << "Stop keeps the lists";
  EXPECT_EQ(bench.state.RunStamp, firstStamp) << "Stop keeps the run stamp";
  bench.Advance(10 * kMinute);
  EXPECT_EQ(bench.observer.passes, 1) << "no pass while stopped";

  test::WriteFile(bench.cache / "b.jpg", std::string(3000, 'b'));
  bench.clock.now.Second += 2;
  bench.Start();

  EXPECT_EQ(bench.state.CopiedCount, 2);
  EXPECT_EQ(bench.state.CopiedBytes, 5000);
  EXPECT_GT(bench.state.RunStamp, firstStamp);
}

// The callback is where settings are applied: it runs with the timer already off and before the
// first pass, and what it sets is what arming and preparation use, 5 s giving 5000 ms and gif
// giving .GIF.
TEST(RunControllerTest, BeforeRunRunsWithTheTimerOffAndItsSettingsAreUsed) {
  ControllerBench bench;
  bench.timer.SetEnabled(true);
  bench.controller.Start([&] {
    EXPECT_FALSE(bench.timer.Enabled()) << "disabled before the apply";
    EXPECT_EQ(bench.observer.passes, 0) << "the apply comes before the pass";
    bench.settings.ScanTime = 5;
    bench.settings.ExtendName = "gif";
  });

  EXPECT_EQ(bench.timer.Interval(), 5000u);
  EXPECT_EQ(*bench.state.ExtensionList, Extensions{".GIF"});
}

TEST(RunControllerTest, FailedApplyLeavesNoRunAndTheTimerOff) {
  ControllerBench bench;
  bench.timer.SetEnabled(true);

  // The callback's exception leaves Start; the timer was switched off first and stays off, and
  // nothing was prepared.
  EXPECT_THROW(bench.controller.Start([] { throw std::runtime_error("apply failed"); }),
               std::runtime_error);

  EXPECT_FALSE(bench.state.Running);
  EXPECT_FALSE(bench.timer.Enabled());
  EXPECT_EQ(bench.observer.passes, 0);
  EXPECT_EQ(bench.state.ExtensionList, nullptr) << "no preparation";
}

// A throw from the first pass escapes Start before Running is set or the timer is ever armed.
TEST(RunControllerTest, FailedFirstPassLeavesNoRunAndTheTimerUnarmed) {
  ControllerBench bench;
  bench.observer.duringPass = [] { throw std::runtime_error("pass failed"); };

  EXPECT_THROW(bench.Start(), std::runtime_error);

  EXPECT_FALSE(bench.state.Running);
  EXPECT_FALSE(bench.timer.Enabled());
  EXPECT_EQ(bench.timer.ArmCount(), 0);
}

// A restart whose pass throws leaves the run as it was: 1 pass at Start, 2 with the failed one,
// and the tick 40000 ms on at the old phase makes 3.
TEST(RunControllerTest, FailedRestartPassKeepsTheRunAndItsTimer) {
  ControllerBench bench;
  bench.Start();
  bench.Advance(20000);
  bench.observer.duringPass = [] { throw std::runtime_error("pass failed"); };

  EXPECT_THROW(bench.controller.RestartIfRunning(), std::runtime_error);

  bench.observer.duringPass = nullptr;
  EXPECT_TRUE(bench.state.Running);
  EXPECT_TRUE(bench.timer.Enabled());
  bench.Advance(40000);
  EXPECT_EQ(bench.observer.passes, 3) << "the timer goes on ticking";
}

// FinalPass passes only while the run is on, and in every case ends with the timer off and both
// lists released.
TEST(RunControllerTest, FinalPassOnlyWhenRunningThenTheListsGo) {
  struct Case {
    const char* what;
    std::function<void(ControllerBench&)> arrange;
    int finalPasses;
  };
  const Case cases[] = {
      {"running", [](ControllerBench& b) { b.Start(); }, 1},
      {"stopped", [](ControllerBench& b) { b.Start(); b.controller.StopRun(); }, 0},
      {"never started", [](ControllerBench&) {}, 0},
  };
  for (const Case& c : cases) {
    ControllerBench bench;
    c.arrange(bench);
    const int passesBefore = bench.observer.passes;

    bench.controller.FinalPass();

    EXPECT_EQ(bench.observer.passes - passesBefore, c.finalPasses) << c.what;
    EXPECT_FALSE(bench.timer.Enabled()) << c.what;
    EXPECT_EQ(bench.state.CopiedLedger, nullptr) << c.what;
    EXPECT_EQ(bench.state.ExtensionList, nullptr) << c.what;
  }
}

// The final pass uses the run as it stands: a file put in the copy folder after Start stays
// unknown to the ledger, and the stamp stays put though the clock moved an hour.
TEST(RunControllerTest, FinalPassUsesTheCurrentRunWithoutPreparing) {
  ControllerBench bench;
  bench.Start();
  const std::string runStamp = bench.state.RunStamp;
  test::WriteFile(bench.copy / "appeared.jpg", std::string(2000, 'x'));
  bench.clock.now.Hour += 1;
  std::size_t ledgerCountDuringPass = 0;
  bench.observer.duringPass = [&] {
    ledgerCountDuringPass = bench.state.CopiedLedger->Count();
    EXPECT_EQ(bench.state.RunStamp, runStamp);
  };

  bench.controller.FinalPass();

  EXPECT_EQ(ledgerCountDuringPass, 0u) << "the ledger was not rebuilt from the copy folder";
}

}  // namespace
}  // namespace kestrow::engine
