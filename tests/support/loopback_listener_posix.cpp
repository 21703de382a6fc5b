/*
 * Implements the loopback listener on POSIX sockets. Once the constructor listens, the backlog
 * completes connections without an accept; answer_one takes one of them and replies. Connections
 * it is told to hold stay in held_ until the destructor closes them.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "support/loopback_listener.h"

namespace qel::test {

LoopbackListener::LoopbackListener() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The zeroed address asks for port 0, so the system picks one, and getsockname writes the choice
  // back into addr.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socket_ = fd;
  port_ = ntohs(addr.sin_port);
}

LoopbackListener::~LoopbackListener() {
  for (auto fd : held_) ::close(static_cast<int>(fd));
  ::close(static_cast<int>(socket_));
}

void LoopbackListener::answer_one(std::string_view reply, bool hold) {
  int fd = ::accept4(static_cast<int>(socket_), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::string head;
  char buf[1024];
  // Searches all the text so far, so an end mark split between two reads is still found.
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  while (!reply.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE could end the
    // test process.
    ssize_t n = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    reply.remove_prefix(static_cast<std::size_t>(n));
  }
  if (hold)
    held_.push_back(fd);
  else
    ::close(fd);
}

// The temporary closes its socket before the caller gets the number, so another process may take
// the port in between.
std::uint16_t free_port() { return LoopbackListener().port(); }

}  // namespace qel::test
