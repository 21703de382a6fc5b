/*
 * Runs an httplib server on a thread of its own from construction to destruction. The port is
 * bound before the thread starts, so a failure throws while there is no thread to join.
 */
#include "support/http_server.h"

#include <chrono>
#include <stdexcept>

namespace qel::test {

TestServer::TestServer(const std::function<void(httplib::Server&)>& routes, int threads) {
  server_.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  routes(server_);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: no free port");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  // Makes listen_after_bind return; without it the join would never end.
  server_.stop();
  thread_.join();
}

std::string TestServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace qel::test
