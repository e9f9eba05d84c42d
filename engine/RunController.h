// Starts, repeats, restarts and stops copy runs. The owner wires the timer's tick to OnTick().
#pragma once

#include <functional>
#include <memory>

#include "engine/CopySettings.h"
#include "engine/QuietPasses.h"
#include "engine/RunState.h"
#include "engine/ScanAndCopy.h"
#include "engine/Timer.h"
#include "platform/ChangeWatch.h"
#include "platform/Clock.h"

namespace kestrow::engine {

class RunController {
 public:
  // With a change watch, a tick passes over what changed only (see QuietPasses); without one,
  // every pass looks at everything.
  RunController(const CopySettings& settings, RunState& state, Timer& timer,
                const platform::Clock& clock, PassServices services,
                std::unique_ptr<platform::ChangeWatch> watch = nullptr);
  ~RunController();

  // Prepare, stamp, one pass at once, then arm the timer at ScanTime seconds.
  void StartRun();
  // Disable the timer, run `beforeRun` (the shell's texts and the apply), StartRun, set Running.
  // An exception from either leaves Running false and the timer disabled.
  void Start(const std::function<void()>& beforeRun);
  // Disable the timer and clear Running.
  void StopRun();
  // The last step of every apply: StartRun when a run is active.
  void RestartIfRunning();
  // The main window's destruction: timer off, one last pass when running, lists destroyed.
  void FinalPass();
  // The session may end soon, or may yet go on: one pass when running, while the files can still
  // be read, and the run goes on as it was.
  void PassBeforeSessionEnd();
  // A tick of the timer: one pass, or with a change watch and nothing changed, its texts again.
  void OnTick();

 private:
  const CopySettings& settings_;
  RunState& state_;
  Timer& timer_;
  const platform::Clock& clock_;
  PassServices services_;
  std::unique_ptr<QuietPasses> quiet_;

  // A pass of a run under way.
  void Pass();
};

// ScanTime × 1000 as the 32-bit product read as unsigned milliseconds.
std::uint32_t ScanIntervalMilliseconds(std::int32_t scanTime);

}  // namespace kestrow::engine
