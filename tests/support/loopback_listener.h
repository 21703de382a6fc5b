#pragma once
// A TCP listener on 127.0.0.1 for the probes to meet: by itself it answers nothing (the backlog
// takes connections), or it answers one connection with given bytes.
#include <cstdint>
#include <string_view>
#include <vector>

namespace qel::test {

class LoopbackListener {
 public:
  LoopbackListener();  // at a port the system picks; throws when it cannot listen
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  std::uint16_t port() const { return port_; }

  // Accepts one connection, reads its request head and sends `reply`; then closes it, or with
  // `hold` keeps it open until the listener goes.
  void answer_one(std::string_view reply, bool hold = false);

 private:
  std::intptr_t socket_;
  std::uint16_t port_ = 0;
  std::vector<std::intptr_t> held_;
};

// A port on 127.0.0.1 that nothing listened on a moment ago.
std::uint16_t free_port();

}  // namespace qel::test
