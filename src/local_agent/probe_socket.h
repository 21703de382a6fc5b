#pragma once
// The probe's socket calls, one file per platform; the probe's rules stay in health.cpp.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qel::local_agent {

class LoopbackSocket {
 public:
  // A blocking socket connected to 127.0.0.1:port, or none when it does not connect within the limit.
  static std::optional<LoopbackSocket> connect(std::uint16_t port, int limit_ms);
  LoopbackSocket(LoopbackSocket&& other) noexcept;
  LoopbackSocket& operator=(LoopbackSocket&&) = delete;
  LoopbackSocket(const LoopbackSocket&) = delete;
  ~LoopbackSocket();

  bool send_all(std::string_view data);
  enum class Wait { ready, timeout, interrupted, failed };
  Wait wait_readable(int limit_ms);
  // Bytes read, 0 at the end of the stream, -1 on an error.
  long receive(char* out, std::size_t size);

 private:
  explicit LoopbackSocket(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

}  // namespace qel::local_agent
