#include "local_agent/health.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "common/text.h"

namespace qel::local_agent {

namespace {

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// A blocking socket connected to 127.0.0.1:port, or -1 when it does not connect within the limit.
int connect_local(std::uint16_t port, int limit_ms) {
  Socket s{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
  if (s.fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return -1;
    pollfd p{s.fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, limit_ms);
    } while (ready < 0 && errno == EINTR);
    int err = 0;
    socklen_t len = sizeof err;
    if (ready <= 0 || ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return -1;
  }
  int flags = ::fcntl(s.fd, F_GETFL);
  if (flags < 0 || ::fcntl(s.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
  return std::exchange(s.fd, -1);
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool probe_health(std::uint16_t port) {
  using Clock = std::chrono::steady_clock;
  // A listener that does not answer costs about two seconds in all, however it trickles:
  // status reads and starts hold the state lock and the command thread while they probe.
  const auto deadline = Clock::now() + kProbeLimit;
  Socket s{connect_local(port, 800)};
  if (s.fd < 0) return false;
  std::string request = "GET /api/live-agent/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n\r\n";
  if (!send_all(s.fd, request)) return false;
  std::string response;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    // Each read waits at most 1.2 s: a peer that keeps the connection open is not healthy.
    pollfd p{s.fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(1200, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A health answer is a few hundred bytes; a peer that streams on is not the service.
    if (response.size() + static_cast<std::size_t>(n) > kProbeMaxBytes) return false;
    response.append(buf, static_cast<std::size_t>(n));
  }
  return is_valid_utf8(response) && response.size() >= 12 && response.starts_with("HTTP/1.1 200") &&
         response.find("live-agent-python") != std::string::npos;
}

bool port_in_use(std::uint16_t port) {
  Socket s{connect_local(port, 400)};
  return s.fd >= 0;
}

}  // namespace qel::local_agent
