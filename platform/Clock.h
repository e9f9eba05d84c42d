// The wall clock behind run stamps, as a seam so that tests can set the time.
#pragma once

#include "platform/DateTime.h"

namespace kestrow::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current local date and time, fractions of a second dropped.
  virtual LocalDateTime Now() const = 0;
};

// The system clock in the local time zone in force at the moment of the call.
class SystemClock final : public Clock {
 public:
  LocalDateTime Now() const override;
};

}  // namespace kestrow::platform
