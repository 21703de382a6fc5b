#include <gtest/gtest.h>

#include <thread>

#include "host/startup.h"

namespace qel::host {
namespace {

// About 4 KiB of stack a level, that the compiler cannot fold away.
int deep(int levels) {
  volatile char frame[4096];
  frame[levels % sizeof frame] = static_cast<char>(levels);
  if (levels == 0) return 0;
  return deep(levels - 1) + static_cast<unsigned char>(frame[levels % sizeof frame]) % 2;
}

// The configuration is built on such a thread: Windows gives its main thread 1 MiB.
TEST(StartupThreadTest, WorkRunsToItsEndOnAnEightMebibyteStack) {
  struct Run {
    int result = -1;
    std::thread::id thread;
  } run;
  ASSERT_TRUE(run_on_thread_with_stack(
      8u << 20,
      [](void* p) {
        auto* r = static_cast<Run*>(p);
        r->result = deep(1500);  // some 6 MiB
        r->thread = std::this_thread::get_id();
      },
      &run));
  EXPECT_EQ(run.result, 750);
  EXPECT_NE(run.thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace qel::host
