/*
 * Supplies the current time in whole seconds, from a replaceable clock if one is set, and formats
 * seconds as a time of day.
 */
#include "common/time.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace qel {
namespace {
std::mutex g_clock_mutex;
std::function<std::int64_t()> g_clock;
}  // namespace

std::int64_t unix_seconds() {
  {
    std::lock_guard lock(g_clock_mutex);
    // Called with the mutex held, so the replacement must not call back into unix_seconds or
    // set_clock_for_tests.
    if (g_clock) return g_clock();
  }
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  return secs < 0 ? 0 : secs;
}

void set_clock_for_tests(std::function<std::int64_t()> clock) {
  std::lock_guard lock(g_clock_mutex);
  g_clock = std::move(clock);
}

std::string utc_time_of_day(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char buf[16];
  // 90061 seconds gives 25 % 24, 1501 % 60 and 61 % 60... that is, "01:01:01"; whole days drop
  // out.
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(seconds / 3600 % 24),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return buf;
}

}  // namespace qel
