// Cost of one status read (interpreter resolution, health probe, quick model check)
// and of one health probe, against the fixture live-agent on a free port.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "local_agent/health.h"
#include "local_agent/lifecycle.h"
#include "local_agent/status.h"
#include "support/live_agent_sandbox.h"
#include "support/temp_dir.h"

using namespace qel;
using Clock = std::chrono::steady_clock;

namespace {

// Calls `once` untimed first, then times `runs` further calls and sorts them, so the slowest and
// fastest sit at the ends. `runs` must be at least 1, because the printed figures index into the
// samples.
void report(const char* name, int runs, const std::function<void()>& once) {
  once();  // warm the caches
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    once();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  // An even count takes the upper of the two middle samples: 10 runs print ms[5], the sixth
  // smallest.
  std::printf("%-44s median %8.1f ms   min %8.1f   max %8.1f   (%d runs)\n", name, ms[ms.size() / 2], ms.front(),
              ms.back(), runs);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
  test::LiveAgentSandbox box;
  box.fill_models();
  test::TempDir bin;
  // Interpreters whose check costs what a real one's does: start Python and import the web stack.
  const char* passes = "if [ \"$1\" = \"-c\" ]; then exec /usr/bin/python3 -c 'import flask, requests'; fi\n"
                       "exec /usr/bin/python3 \"$@\"";
  // The check still pays for the imports before it fails, so a rejected interpreter costs as much
  // as an accepted one. There is no exec in that branch because the shell has to survive to return
  // 1.
  const char* fails = "if [ \"$1\" = \"-c\" ]; then /usr/bin/python3 -c 'import flask, requests'; exit 1; fi\n"
                      "exec /usr/bin/python3 \"$@\"";
  test::write_script(bin / "first", passes);
  for (const char* name : {"python3.11", "python3"}) test::write_script(bin / "path" / name, fails);
  test::write_script(bin / "path" / "python", passes);

  // Nothing has been spawned on this port yet, so both status measurements below run with the
  // service down.
  local_agent::LocalAgentService state(test::free_port());
  {
    test::ScopedEnv python("QEL_PYTHON", (bin / "first").c_str());
    report("local_agent_status, first candidate passes", runs,
           [&] { (void)local_agent::build_status(box.paths(), state); });
  }
  {
    test::ScopedEnv python("QEL_PYTHON", nullptr);
    // The scripts call /usr/bin/python3 by its full path, so they still reach the real interpreter
    // while PATH names only the scratch directory.
    test::ScopedEnv path("PATH", (bin / "path").c_str());
    report("local_agent_status, only the last passes", runs,
           [&] { (void)local_agent::build_status(box.paths(), state); });
  }

  box.set_mode("ok");
  // Timing starts only once the agent has reported ready, within 10 seconds; otherwise the healthy
  // figure would measure probes of an agent that is still starting.
  if (!local_agent::spawn_service_process(state, box.python(), box.root(), box.data_dir(), state.port()) ||
      !local_agent::wait_until_ready(state, box.data_dir(), state.port(), std::chrono::seconds(10))) {
    std::fprintf(stderr, "the fixture live-agent did not come up\n");
    return 1;
  }
  report("probe_health, healthy live-agent", runs * 10, [&] { (void)local_agent::probe_health(state.port()); });
  (void)local_agent::stop_local_agent(box.paths(), state);
  test::SilentListener silent;
  // Half the samples with a floor of three: 10 runs give 5 probes here, and 4 runs give 3.
  report("probe_health, silent listener", std::max(3, runs / 2),
         [&] { (void)local_agent::probe_health(silent.port()); });
  return 0;
}
