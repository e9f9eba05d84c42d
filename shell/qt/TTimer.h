// A window timer with the behaviour the run controller relies on, built on QTimer: setting a value
// the timer already has does nothing, a change of interval or an enable arms it afresh, a disable
// cancels the coming tick, and an interval of 0 never ticks.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>

#include "engine/Timer.h"

namespace kestrow::qt {

class TTimer : public QObject, public kestrow::engine::Timer {
  Q_OBJECT

 public:
  // Created disabled, as every timer of the program starts.
  TTimer(std::uint32_t milliseconds, QObject* owner);

  void SetInterval(std::uint32_t milliseconds) override;
  void SetEnabled(bool enabled) override;
  std::uint32_t Interval() const override { return interval_; }
  bool Enabled() const override { return enabled_; }

  // How often the timer was armed afresh; tells a kept phase from a new one.
  int ArmCount() const { return arm_count_; }
  // Whether a tick is on its way.
  bool IsArmed() const { return clock_.isActive(); }

 signals:
  void OnTimer();

 public slots:
  // One tick: what the clock runs when the interval has passed, and what tests call directly.
  void Tick();

 private:
  void Rearm();

  QTimer clock_;  // a child of this timer, in its object tree
  std::uint32_t interval_;
  bool enabled_ = false;
  int arm_count_ = 0;
};

}  // namespace kestrow::qt
