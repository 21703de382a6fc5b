/*
 * Implements the loopback listener on Winsock, which has to be started before the first socket
 * call. The constructor leaves a listening socket whose backlog completes connections by itself,
 * and answer_one accepts one and replies. Held connections are kept in held_ and closed by the
 * destructor.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>
#include <string>

#include "support/loopback_listener.h"

namespace qel::test {

namespace {
// Sockets are stored as std::intptr_t, which lets the header do without the Winsock headers.
SOCKET as_socket(std::intptr_t s) { return static_cast<SOCKET>(s); }
}  // namespace

LoopbackListener::LoopbackListener() {
  // Runs once per process, however many listeners are made. If it fails, s stays INVALID_SOCKET
  // and the constructor throws below.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  SOCKET s = started ? ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  // Exclusive: no other socket may bind the port while this one holds it.
  BOOL exclusive = TRUE;
  // The conditions run in order and stop at the first failure: the exclusive option must be set
  // before bind, and getsockname can report the chosen port only after it.
  if (s == INVALID_SOCKET ||
      ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive) != 0 ||
      ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 64) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (s != INVALID_SOCKET) ::closesocket(s);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socket_ = static_cast<std::intptr_t>(s);
  port_ = ntohs(addr.sin_port);
}

LoopbackListener::~LoopbackListener() {
  for (auto s : held_) ::closesocket(as_socket(s));
  ::closesocket(as_socket(socket_));
}

// Blocks until a connection arrives. If the peer closes before its head is complete, the reply is
// still tried.
void LoopbackListener::answer_one(std::string_view reply, bool hold) {
  SOCKET s = ::accept(as_socket(socket_), nullptr, nullptr);
  if (s == INVALID_SOCKET) return;
  std::string head;
  char buf[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    int n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  while (!reply.empty()) {
    int n = ::send(s, reply.data(), static_cast<int>(reply.size()), 0);
    if (n <= 0) break;
    // send may take only part: after 4 of 10 bytes, the remaining 6 go in the next round.
    reply.remove_prefix(static_cast<std::size_t>(n));
  }
  if (hold) {
    held_.push_back(static_cast<std::intptr_t>(s));
  } else {
    // The whole reply reaches the peer before the end of the stream.
    ::shutdown(s, SD_SEND);
    ::closesocket(s);
  }
}

std::uint16_t free_port() { return LoopbackListener().port(); }

}  // namespace qel::test
