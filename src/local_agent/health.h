#pragma once
// The raw-socket probes of the service's port.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qel::local_agent {

// A raw GET of /api/live-agent/health: true only for an HTTP/1.1 200 answer that
// names "live-agent-python" and closes the connection within the receive limit, the
// probe's overall limit and its size cap.
inline constexpr std::chrono::milliseconds kProbeLimit{2000};
inline constexpr std::size_t kProbeMaxBytes = 64 * 1024;
bool probe_health(std::uint16_t port);
// Whether anything accepts a connection on 127.0.0.1 at the port within 400 ms.
bool port_in_use(std::uint16_t port);

}  // namespace qel::local_agent
