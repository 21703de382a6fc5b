#pragma once
// Processes known only by their id: ones this host did not start, or started in an
// earlier run, so that it holds no handle to them and cannot reap them.
#include <cstdint>
#include <optional>

#include "common/result.h"

namespace qel {

// When the process started, in the system's own units; none when no such process
// runs (one whose threads have all ended counts as gone before it is reaped). With
// the id it tells a process from a later one that was given the same id.
std::optional<std::uint64_t> process_start_time(int pid);

// Immediate termination of that one process; one already gone is no failure.
Status kill_process(int pid);

}  // namespace qel
