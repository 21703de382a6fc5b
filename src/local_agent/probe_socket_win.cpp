/*
 * The Winsock counterpart of the loopback connection: connect without blocking, wait for the
 * result within the limit, then switch to blocking for the transfers. Winsock has to be running
 * before the first socket is made, so connect begins with that. The handle is kept as an integer,
 * with INVALID_SOCKET marking a moved-from object.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "local_agent/probe_socket.h"

namespace qel::local_agent {

namespace {

// Winsock is started once for the process and never cleaned up: probes run until the host ends.
bool winsock_started() {
  // A local static is initialised once even when threads race here, and a failed start is
  // remembered too, not retried.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET as_socket(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

bool set_non_blocking(SOCKET s, bool on) {
  u_long mode = on ? 1 : 0;
  return ::ioctlsocket(s, FIONBIO, &mode) == 0;
}

}  // namespace

std::optional<LoopbackSocket> LoopbackSocket::connect(std::uint16_t port, int limit_ms) {
  if (!winsock_started()) return std::nullopt;
  // Not inheritable: a child started meanwhile must not keep the connection open.
  SOCKET raw = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (raw == INVALID_SOCKET) return std::nullopt;
  // Owned from here on, so the failure returns below close the socket.
  LoopbackSocket s(static_cast<std::intptr_t>(raw));
  if (!set_non_blocking(raw, true)) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(raw, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // WSAEWOULDBLOCK means the attempt is under way; other errors are final.
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return std::nullopt;
    WSAPOLLFD p{raw, POLLWRNORM, 0};
    int ready = ::WSAPoll(&p, 1, limit_ms);
    int err = 0;
    int len = sizeof err;
    // A refused connection can show up as POLLERR or POLLHUP with a positive count, so the count
    // alone does not prove success.
    if (ready <= 0 || (p.revents & (POLLERR | POLLHUP)) ||
        ::getsockopt(raw, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0 || err != 0)
      return std::nullopt;
  }
  if (!set_non_blocking(raw, false)) return std::nullopt;
  return s;
}

LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept : handle_(other.handle_) {
  other.handle_ = static_cast<std::intptr_t>(INVALID_SOCKET);
}

LoopbackSocket::~LoopbackSocket() {
  if (as_socket(handle_) != INVALID_SOCKET) ::closesocket(as_socket(handle_));
}

bool LoopbackSocket::send_all(std::string_view data) {
  while (!data.empty()) {
    // Winsock takes an int length, so large data goes in pieces: 2,500,000 bytes need at least
    // three calls, the last for 402,848.
    const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20));
    int n = ::send(as_socket(handle_), data.data(), chunk, 0);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

LoopbackSocket::Wait LoopbackSocket::wait_readable(int limit_ms) {
  WSAPOLLFD p{as_socket(handle_), POLLRDNORM, 0};
  int ready = ::WSAPoll(&p, 1, limit_ms);
  if (ready < 0) return Wait::failed;
  return ready == 0 ? Wait::timeout : Wait::ready;
}

long LoopbackSocket::receive(char* out, std::size_t size) {
  // The cap may return less than asked for; callers go by the count.
  const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
  int n = ::recv(as_socket(handle_), out, chunk, 0);
  return n < 0 ? -1 : n;
}

}  // namespace qel::local_agent
