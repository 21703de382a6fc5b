/*
 * Checks when a local port counts as a healthy service and when it is merely in use. The table
 * sends one canned reply per row from a listener thread while the probe runs on the test's own
 * thread; the last test uses a listener that never answers and a port nobody holds.
 */
#include "local_agent/health.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/loopback_listener.h"

namespace qel::local_agent {
namespace {

const std::string kOk =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
    "{\"code\":200,\"data\":{\"service\":\"live-agent-python\"}}";

// The probe against a listener that answers its one connection so.
bool probe_answered(const std::string& reply, bool hold = false) {
  // The peer needs its own thread because the probe blocks while it waits for the reply. Joining
  // before the return keeps the listener alive until the thread has finished with it.
  test::LoopbackListener listener;
  std::thread peer([&] { listener.answer_one(reply, hold); });
  bool healthy = probe_health(listener.port());
  peer.join();
  return healthy;
}

TEST(ProbeHealth, OnlyAClosedHttp11OkNamingTheService) {
  struct Case {
    const char* name;
    std::string reply;
    bool hold, healthy;
  } cases[] = {
      {"ok", kOk, false, true},
      {"no marker", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"service\":\"other\"}", false, false},
      {"not 200", "HTTP/1.1 503 Service Unavailable\r\n\r\nlive-agent-python", false, false},
      {"HTTP/1.0", "HTTP/1.0 200 OK\r\n\r\nlive-agent-python", false, false},
      {"kept open", kOk, true, false},
      {"not UTF-8", kOk + "\xff", false, false},
      {"over the size cap", kOk + std::string(kProbeMaxBytes, ' '), false, false},
      {"nothing", "", false, false},
  };
  // "kept open" sends the same bytes as "ok", so only the hold decides that row.
  for (const auto& c : cases) EXPECT_EQ(probe_answered(c.reply, c.hold), c.healthy) << c.name;
}

TEST(ProbeHealth, SilentListenerIsInUseButNotHealthyAndAFreePortIsNeither) {
  test::LoopbackListener listener;
  EXPECT_TRUE(port_in_use(listener.port()));
  EXPECT_FALSE(probe_health(listener.port()));
  const auto free = test::free_port();
  EXPECT_FALSE(port_in_use(free));
  EXPECT_FALSE(probe_health(free));
}

}  // namespace
}  // namespace qel::local_agent
