#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace qel {

// Whole seconds since the Unix epoch, 0 when the clock is earlier.
std::int64_t unix_seconds();

// Tests replace the clock; an empty function restores the system clock.
void set_clock_for_tests(std::function<std::int64_t()> clock);

// "HH:MM:SS" of the UTC time of day.
std::string utc_time_of_day(std::int64_t seconds);

}  // namespace qel
