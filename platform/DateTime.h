// A local calendar date and time to the second: what file stamps and run stamps are made of.
#pragma once

#include <compare>

namespace kestrow::platform {

struct LocalDateTime {
  int Year = 1980;
  int Month = 1;
  int Day = 1;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;

  auto operator<=>(const LocalDateTime&) const = default;
};

}  // namespace kestrow::platform
