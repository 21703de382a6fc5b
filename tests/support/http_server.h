#pragma once
// An HTTP server on a free loopback port, running for the life of the object.
#include <httplib.h>

#include <functional>
#include <string>
#include <thread>

namespace qel::test {

class TestServer {
 public:
  // Routes are added before the server starts; its workers read them unlocked.
  explicit TestServer(const std::function<void(httplib::Server&)>& routes, int threads = 32);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace qel::test
