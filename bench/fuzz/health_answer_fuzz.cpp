// libFuzzer target for the health probe: a loopback peer answers the probe with the input and
// closes. The probe must send exactly its request, and count the peer as the live-agent exactly when
// the whole answer is valid UTF-8 within the size cap, begins with "HTTP/1.1 200" and names
// "live-agent-python". Binds a loopback port: run it in a private network namespace (run.sh does).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "check.h"
#include "common/text.h"
#include "local_agent/health.h"

namespace {

struct Listener {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::uint16_t port = 0;
  Listener() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    check(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 4) == 0 &&
              ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0,
          "a loopback listener");
    port = ntohs(addr.sin_port);
  }
};

// One connection: reads the request up to its empty line, sends the answer, closes.
std::string serve_once(int listener, const std::string& answer) {
  int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  std::string request;
  char buf[512];
  while (c >= 0 && request.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(c, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, static_cast<std::size_t>(n));
  }
  for (std::size_t sent = 0; c >= 0 && sent < answer.size();) {
    ssize_t n = ::send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  if (c >= 0) ::close(c);
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Listener* listener = new Listener();
  const std::string answer(reinterpret_cast<const char*>(data), size);
  std::string request;
  std::thread peer([&] { request = serve_once(listener->fd, answer); });
  const bool healthy = qel::local_agent::probe_health(listener->port);
  peer.join();
  check(request == "GET /api/live-agent/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(listener->port) +
                       "\r\nConnection: close\r\n\r\n",
        "the probe's request");
  const bool expected = answer.size() <= qel::local_agent::kProbeMaxBytes && qel::is_valid_utf8(answer) &&
                        answer.starts_with("HTTP/1.1 200") && answer.find("live-agent-python") != std::string::npos;
  check(healthy == expected, "the answer judged whole");
  return 0;
}
