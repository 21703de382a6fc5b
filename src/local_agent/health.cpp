#include "local_agent/health.h"

#include <algorithm>
#include <string>

#include "common/text.h"
#include "local_agent/probe_socket.h"

namespace qel::local_agent {

bool probe_health(std::uint16_t port) {
  using Clock = std::chrono::steady_clock;
  // A listener that does not answer costs about two seconds in all, however it trickles:
  // status reads and starts hold the state lock and the command thread while they probe.
  const auto deadline = Clock::now() + kProbeLimit;
  auto s = LoopbackSocket::connect(port, 800);
  if (!s) return false;
  std::string request = "GET /api/live-agent/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n\r\n";
  if (!s->send_all(request)) return false;
  std::string response;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    // Each read waits at most 1.2 s: a peer that keeps the connection open is not healthy.
    auto ready = s->wait_readable(static_cast<int>(std::min<std::int64_t>(1200, left.count())));
    if (ready == LoopbackSocket::Wait::interrupted) continue;
    if (ready != LoopbackSocket::Wait::ready) return false;
    long n = s->receive(buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) return false;
    // A health answer is a few hundred bytes; a peer that streams on is not the service.
    if (response.size() + static_cast<std::size_t>(n) > kProbeMaxBytes) return false;
    response.append(buf, static_cast<std::size_t>(n));
  }
  return is_valid_utf8(response) && response.size() >= 12 && response.starts_with("HTTP/1.1 200") &&
         response.find("live-agent-python") != std::string::npos;
}

bool port_in_use(std::uint16_t port) { return LoopbackSocket::connect(port, 400).has_value(); }

}  // namespace qel::local_agent
