/*
 * Makes a TCP connection to the loopback address within a time limit, then sends, waits and
 * receives on it. The socket is non-blocking only while connecting, so that poll can bound the
 * attempt, and blocking afterwards. Callers bound a receive by calling wait_readable first.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "local_agent/probe_socket.h"

namespace qel::local_agent {

std::optional<LoopbackSocket> LoopbackSocket::connect(std::uint16_t port, int limit_ms) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  LoopbackSocket s(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return std::nullopt;
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, limit_ms);
    } while (ready < 0 && errno == EINTR);
    // Writable means only that the attempt has ended; SO_ERROR tells a connection (0) from a
    // refusal.
    int err = 0;
    socklen_t len = sizeof err;
    if (ready <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return std::nullopt;
  }
  int flags = ::fcntl(fd, F_GETFL);
  // Clears the one flag and keeps the others.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::nullopt;
  return s;
}

LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

LoopbackSocket::~LoopbackSocket() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool LoopbackSocket::send_all(std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; the default SIGPIPE would end the
    // process.
    ssize_t n = ::send(static_cast<int>(handle_), data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

LoopbackSocket::Wait LoopbackSocket::wait_readable(int limit_ms) {
  pollfd p{static_cast<int>(handle_), POLLIN, 0};
  int ready = ::poll(&p, 1, limit_ms);
  // An interruption goes back to the caller, because a retry here would start the limit afresh.
  if (ready < 0) return errno == EINTR ? Wait::interrupted : Wait::failed;
  // Ready also covers a hang-up or an error, which the following receive then reports.
  return ready == 0 ? Wait::timeout : Wait::ready;
}

long LoopbackSocket::receive(char* out, std::size_t size) {
  for (;;) {
    ssize_t n = ::recv(static_cast<int>(handle_), out, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

}  // namespace qel::local_agent
