/*
 * Runs an HTTP server whose paths answer normally, slowly, cut short or oddly typed, and gives
 * tests a fresh folder to save into. The suite starts one server with these routes; a test builds
 * an address with url, runs a transfer and checks the saved bytes, the progress text or the names
 * left in a folder. The bodies, release flag and gate are inline variables, one object each
 * however many sources include this. Slow handlers poll the flag, which the suite's teardown sets
 * before it deletes the server.
 */
#pragma once
// The transfer tests' server and fixture, shared by the rows every platform runs and the rows
// of one platform only.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "downloads/downloads.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace qel::test::transfers {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first term alone would repeat every 256 bytes. The second adds one after each 251, so byte
// 256 is 1 where byte 0 is 0, and a lost or repeated 256-byte block shows in a comparison. This is
// no real image: only the Content-Type header calls it one.
inline std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

inline const std::string kPhoto = pattern(300'000);
inline const std::string kLarge = pattern(7'000'001);  // not a multiple of 3

// total and percent go in without quotes, so pass "null" for a JSON null or digits for a number.
// The result is compared as text, so key order and spacing count.
inline std::string progress(std::uint64_t received, const char* total, const char* percent, const char* stage) {
  return std::string("{\"received\":") + std::to_string(received) + ",\"total\":" + total + ",\"percent\":" +
         percent + ",\"stage\":\"" + stage + "\"}";
}
inline const std::string kStarting = progress(0, "null", "null", "starting");

// Answers stay open until the test ends or this flag is set, so a stalled body can be shown.
inline std::atomic<bool> g_release{false};

inline void sleep_unless_released(std::chrono::milliseconds d) {
  auto until = std::chrono::steady_clock::now() + d;
  while (!g_release && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
}

// Requests of /race/N wait until N have arrived, so their names are claimed together.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
};
inline Gate g_gate;

inline void routes(httplib::Server& s) {
  // The library adds "text/plain" to a body without a type; /typed/none goes out without one.
  s.set_post_routing_handler([](const httplib::Request& q, httplib::Response& r) {
    if (q.path == "/typed/none") r.headers.erase("Content-Type");
  });
  s.Get("/photo", [](const httplib::Request&, httplib::Response& r) { r.set_content(kPhoto, "image/png"); });
  s.Get("/large", [](const httplib::Request&, httplib::Response& r) { r.set_content(kLarge, "image/png"); });
  s.Get("/empty", [](const httplib::Request&, httplib::Response& r) { r.set_content("", "image/png"); });
  s.Get("/chunked", [](const httplib::Request&, httplib::Response& r) {
    // The callback is built anew for each request, so sent starts at 0: three calls write 10 bytes
    // each and the fourth ends a body of 30 bytes.
    r.set_chunked_content_provider("image/gif", [sent = 0](std::size_t, httplib::DataSink& sink) mutable {
      if (sent++ < 3) {
        sink.write("0123456789", 10);
        sleep_unless_released(20ms);
      } else {
        sink.done();
      }
      return true;
    });
  });
  s.Get("/missing", [](const httplib::Request&, httplib::Response& r) {
    r.status = 404;
    r.set_content("not here", "text/plain");
  });
  s.Get("/moved", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/photo"); });
  s.Get("/drop", [](const httplib::Request&, httplib::Response& r) {
    // Calls come at offsets 0, 25,000 and 50,000; the third fails, so 50,000 of the declared
    // 1,000,000 bytes go out.
    r.set_content_provider(1'000'000, "image/png", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      if (offset >= 50'000) return false;  // the connection closes mid-body
      sink.write(kPhoto.data(), 25'000);
      return true;
    });
  });
  s.Get("/stall", [](const httplib::Request&, httplib::Response& r) {
    r.set_content_provider(100, "image/png", [](std::size_t, std::size_t, httplib::DataSink& sink) {
      sink.write("0123456789", 10);
      sleep_unless_released(4s);
      return false;
    });
  });
  s.Get("/late", [](const httplib::Request&, httplib::Response& r) {
    sleep_unless_released(4s);  // no head yet
    r.set_content("late", "image/png");
  });
  // One byte every 300 ms: data keeps coming, just slowly.
  s.Get("/trickle", [](const httplib::Request&, httplib::Response& r) {
    // The library calls this until the 8 declared bytes are written, about 2.4 s in all.
    r.set_content_provider(8, "image/png", [](std::size_t, std::size_t, httplib::DataSink& sink) {
      sleep_unless_released(300ms);
      sink.write("x", 1);
      return true;
    });
  });
 // The same trickle and stall as a video.
  s.Get("/trickle-video", [](const httplib::Request&, httplib::Response& r) {
    r.set_content_provider(8, "Video/MP4", [](std::size_t, std::size_t, httplib::DataSink& sink) {
      sleep_unless_released(300ms);
      sink.write("v", 1);
      return true;
    });
  });
  s.Get("/stall-video", [](const httplib::Request&, httplib::Response& r) {
    r.set_content_provider(100, "video/mp4", [](std::size_t, std::size_t, httplib::DataSink& sink) {
      sink.write("0123456789", 10);
      sleep_unless_released(4s);
      return false;
    });
  });
  // /sized/N: N bytes with their length declared; /sized/N/chunked without; /sized/N/silent
  // declares N and then sends nothing.
  s.Get(R"(/sized/(\d+)(/\w+)?)", [](const httplib::Request& q, httplib::Response& r) {
    const std::size_t n = std::stoull(q.matches[1]);
    const std::string mode = q.matches[2];
    if (mode == "/silent") {
      r.set_content_provider(n, "image/png", [](std::size_t, std::size_t, httplib::DataSink&) {
        sleep_unless_released(4s);
        return false;
      });
    } else if (mode == "/chunked") {
      r.set_chunked_content_provider("image/png", [n](std::size_t offset, httplib::DataSink& sink) {
        // done() returns nothing, so the comma supplies the true. Returning here also keeps n -
        // offset below from wrapping under zero.
        if (offset >= n) return sink.done(), true;
        return sink.write(kLarge.data(), std::min<std::size_t>(65'536, n - offset));
      });
    } else {
      r.set_content_provider(n, "image/png", [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // The start stays below 65,536 and a write is at most that long, so reads end within the
        // first 131,071 bytes of kLarge and N may exceed its size. For N = 100,000 the writes are
        // 65,536 and then 34,464 bytes.
        return sink.write(kLarge.data() + offset % 65'536, std::min<std::size_t>(length, 65'536));
      });
    }
  });
  s.Get(R"(/typed/(\w+))", [](const httplib::Request& q, httplib::Response& r) {
    std::string kind = q.matches[1];
    // The body is assigned directly because set_content would also set a type; kinds other than
    // the two below are left to the library's default.
    r.body = "hello";
    if (kind == "params") r.set_header("Content-Type", "image/png; charset=binary");
    if (kind == "raw") r.set_header("Content-Type", "image/webp; name=\xC3\xA9");
  });
  s.Get(R"(/race/(\d+))", [](const httplib::Request& q, httplib::Response& r) {
    {
      std::unique_lock lock(g_gate.m);
      ++g_gate.arrived;
      g_gate.cv.notify_all();
      // The threshold is a fixed 8; the number in the path only marks the body. The count never
      // goes down, so later requests pass at once, and after 5 s a request is answered even if
      // fewer came.
      g_gate.cv.wait_for(lock, 5s, [] { return g_gate.arrived >= 8; });
    }
    r.set_content("body of " + std::string(q.matches[1]), "image/png");
  });
}

class Transfers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TestServer(routes); }
  static void TearDownTestSuite() {
    // Must come before the delete: a handler still waiting then returns within about 10 ms instead
    // of using up its 4 s.
    g_release = true;
    delete server_;
  }
  void SetUp() override { downloads_.downloads = dir_ / "Downloads"; }

  static std::string url(const std::string& path) { return server_->url(path); }
  // SetUp only names the Downloads folder, so a missing one gives an empty list here. The order is
  // whatever the file system returns.
  std::vector<std::string> files_in_downloads() const {
    std::vector<std::string> names;
    if (fs::exists(*downloads_.downloads))
      for (const auto& e : fs::directory_iterator(*downloads_.downloads))
        names.push_back(path_text(e.path().filename()));
    return names;
  }

  // The names in `dir`, sorted: whatever a transfer left behind shows here.
  static std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(path_text(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

  static inline TestServer* server_ = nullptr;
  // Must be declared before dir_, whose initializer reads it. Each test gets a new fixture object
  // and so its own folder.
  qel::test::TempDir scratch_;
  fs::path dir_ = scratch_.path();
  shell::FixedPaths downloads_;
};

}  // namespace qel::test::transfers
