// Local time for the activity log, replaceable by tests.
#include <ctime>

#include "os.h"
#include "services.h"

namespace platform {
namespace {

// Set only by tests through SetClock; empty means the real local time.
std::function<LocalTime()> replacedClock;

}  // namespace

LocalTime Now() {
  if (replacedClock) {
    return replacedClock();
  }
  const std::tm local = OsLocalTime(std::time(nullptr));
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

void SetClock(std::function<LocalTime()> clock) {
  replacedClock = std::move(clock);
}

}  // namespace platform
