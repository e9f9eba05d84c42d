// The run controller: the immediate pass of a run, the periodic passes on the timer, restarts after
// an apply, Stop, and the last pass when the main window goes.
#include "engine/RunController.h"

#include <utility>

#include "engine/RunPreparation.h"

namespace kestrow::engine {

RunController::RunController(const CopySettings& settings, RunState& state, Timer& timer,
                             const platform::Clock& clock, PassServices services,
                             std::unique_ptr<platform::ChangeWatch> watch)
    : settings_(settings),
      state_(state),
      timer_(timer),
      clock_(clock),
      services_(services),
      quiet_(watch ? std::make_unique<QuietPasses>(services, std::move(watch)) : nullptr) {}

RunController::~RunController() = default;

void RunController::StartRun() {
  PrepareRun(settings_, state_, services_.Files);
  state_.RunStamp = StampText(clock_.Now());
  // The settings may name other folders now: nothing remembered of a run before holds.
  if (quiet_)
    quiet_->FullPass(settings_, state_);
  else
    ScanAndCopy(settings_, state_, services_);
  // Armed only after the pass, so the next one comes a full interval after this one ended. An
  // unchanged interval leaves an enabled timer in its phase.
  timer_.SetInterval(ScanIntervalMilliseconds(settings_.ScanTime));
  timer_.SetEnabled(true);
}

void RunController::Start(const std::function<void()>& beforeRun) {
  timer_.SetEnabled(false);
  beforeRun();
  StartRun();
  // Set last: a Start that fails part-way leaves no run active.
  state_.Running = true;
}

void RunController::StopRun() {
  timer_.SetEnabled(false);
  state_.Running = false;
}

void RunController::RestartIfRunning() {
  if (state_.Running) StartRun();
}

void RunController::FinalPass() {
  timer_.SetEnabled(false);
  if (state_.Running) Pass();
  state_.CopiedLedger.reset();
  state_.ExtensionList.reset();
}

void RunController::PassBeforeSessionEnd() {
  if (state_.Running) Pass();
}

void RunController::OnTick() { Pass(); }

void RunController::Pass() {
  if (quiet_)
    quiet_->Tick(settings_, state_);
  else
    ScanAndCopy(settings_, state_, services_);
}

std::uint32_t ScanIntervalMilliseconds(std::int32_t scanTime) {
  // Unsigned arithmetic wraps where the signed product would overflow.
  return static_cast<std::uint32_t>(scanTime) * 1000u;
}

}  // namespace kestrow::engine
