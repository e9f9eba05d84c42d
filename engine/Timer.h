// The periodic timer the run controller switches, with the behaviour it relies on.
#pragma once

#include <cstdint>

namespace kestrow::engine {

class Timer {
 public:
  virtual ~Timer() = default;
  // Setting the value the timer already has does nothing. Changing the interval of an enabled
  // timer, or enabling it, arms it afresh: the next tick comes one full interval later. Disabling
  // cancels the coming tick. An interval of 0 never ticks.
  virtual void SetInterval(std::uint32_t milliseconds) = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual std::uint32_t Interval() const = 0;
  virtual bool Enabled() const = 0;
};

}  // namespace kestrow::engine
