#include "common/process.h"

#include <thread>

namespace qel {

Result<int> run_with_limit(const ProcessSpec& spec, std::chrono::milliseconds limit) {
  auto child = ChildProcess::start(spec);
  if (!child) return fail(child.error());
  auto deadline = std::chrono::steady_clock::now() + limit;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    auto done = child->try_wait();
    if (!done) return fail(done.error());
    if (done.value()) return **done;
    if (std::chrono::steady_clock::now() >= deadline) {
      (void)child->kill();
      (void)child->wait();
      return fail("timed out");
    }
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
}

}  // namespace qel
