// The system clock read through GetLocalTime.
#include <windows.h>

#include "platform/Clock.h"

namespace kestrow::platform {

LocalDateTime SystemClock::Now() const {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  return LocalDateTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

}  // namespace kestrow::platform
