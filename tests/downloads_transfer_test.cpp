#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "common/files.h"
#include "downloads/downloads.h"
#include "support/http_server.h"
#include "support/recording_channel.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace qel;
using namespace qel::downloads;
using qel::test::RecordingChannel;
using qel::test::TestServer;
using namespace std::chrono_literals;

namespace {

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

const std::string kPhoto = pattern(300'000);
const std::string kLarge = pattern(7'000'001);  // more than one slice of the Base64 encoder, not a multiple of 3

std::string progress(std::uint64_t received, const char* total, const char* percent, const char* stage) {
  return std::string("{\"received\":") + std::to_string(received) + ",\"total\":" + total + ",\"percent\":" +
         percent + ",\"stage\":\"" + stage + "\"}";
}
const std::string kStarting = progress(0, "null", "null", "starting");

// Answers stay open until the test ends or this flag is set, so a stalled body can be shown.
std::atomic<bool> g_release{false};

void sleep_unless_released(std::chrono::milliseconds d) {
  auto until = std::chrono::steady_clock::now() + d;
  while (!g_release && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
}

// Requests of /race/N wait until N have arrived, so their names are claimed together.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
} g_gate;

void routes(httplib::Server& s) {
  // The library adds "text/plain" to a body without a type; /typed/none goes out without one.
  s.set_post_routing_handler([](const httplib::Request& q, httplib::Response& r) {
    if (q.path == "/typed/none") r.headers.erase("Content-Type");
  });
  s.Get("/photo", [](const httplib::Request&, httplib::Response& r) { r.set_content(kPhoto, "image/png"); });
  s.Get("/large", [](const httplib::Request&, httplib::Response& r) { r.set_content(kLarge, "image/png"); });
  s.Get("/empty", [](const httplib::Request&, httplib::Response& r) { r.set_content("", "image/png"); });
  s.Get("/chunked", [](const httplib::Request&, httplib::Response& r) {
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
        if (offset >= n) return sink.done(), true;
        return sink.write(kLarge.data(), std::min<std::size_t>(65'536, n - offset));
      });
    } else {
      r.set_content_provider(n, "image/png", [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(kLarge.data() + offset % 65'536, std::min<std::size_t>(length, 65'536));
      });
    }
  });
  s.Get(R"(/typed/(\w+))", [](const httplib::Request& q, httplib::Response& r) {
    std::string kind = q.matches[1];
    r.body = "hello";
    if (kind == "params") r.set_header("Content-Type", "image/png; charset=binary");
    if (kind == "raw") r.set_header("Content-Type", "image/webp; name=\xC3\xA9");
  });
  s.Get(R"(/race/(\d+))", [](const httplib::Request& q, httplib::Response& r) {
    {
      std::unique_lock lock(g_gate.m);
      ++g_gate.arrived;
      g_gate.cv.notify_all();
      g_gate.cv.wait_for(lock, 5s, [] { return g_gate.arrived >= 8; });
    }
    r.set_content("body of " + std::string(q.matches[1]), "image/png");
  });
}

class Transfers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TestServer(routes); }
  static void TearDownTestSuite() {
    g_release = true;
    delete server_;
  }
  void SetUp() override { downloads_.downloads = dir_ / "Downloads"; }

  static std::string url(const std::string& path) { return server_->url(path); }
  std::vector<std::string> files_in_downloads() const {
    std::vector<std::string> names;
    if (fs::exists(*downloads_.downloads))
      for (const auto& e : fs::directory_iterator(*downloads_.downloads)) names.push_back(e.path().filename());
    return names;
  }

  // The names in `dir`, sorted: whatever a transfer left behind shows here.
  static std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  static TestServer* server_;
  qel::test::TempDir scratch_;
  fs::path dir_ = scratch_.path();
  shell::FixedPaths downloads_;
};
TestServer* Transfers::server_ = nullptr;

}  // namespace

TEST_F(Transfers, SavedBodiesAndTheirProgress) {
  struct Case {
    std::string path, body, first, last;
  } cases[] = {
      {"/photo", kPhoto, progress(0, "300000", "0", "downloading"),
       progress(300'000, "300000", "100", "finished")},
      {"/chunked", "012345678901234567890123456789", progress(0, "null", "null", "downloading"),
       progress(30, "null", "null", "finished")},
      {"/empty", "", progress(0, "0", "null", "downloading"), progress(0, "0", "null", "finished")},
      {"/moved", kPhoto, progress(0, "300000", "0", "downloading"), progress(300'000, "300000", "100", "finished")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto channel = std::make_shared<RecordingChannel>();
    auto target = dir_ / "nested" / "out.bin";
    auto r = download_image_to_path(url(c.path), "  " + target.string() + "\t", channel);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, target.string());
    EXPECT_EQ(read_file(target), c.body);

    auto m = channel->messages();
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[0], kStarting);
    EXPECT_EQ(m[1], c.first);
    EXPECT_EQ(m.back(), c.last);
    if (c.body.empty()) {
      EXPECT_EQ(m.size(), 3u);
    }
    // one message per chunk, `received` never going back, `total` and `percent` as in the first
    const Json total = Json::parse(c.first)["total"];
    std::uint64_t last = 0;
    for (std::size_t i = 2; i + 1 < m.size(); ++i) {
      auto j = Json::parse(m[i]);
      auto received = j["received"].get<std::uint64_t>();
      EXPECT_EQ(j["stage"], "downloading");
      EXPECT_GT(received, last);
      EXPECT_EQ(j["total"], total);
      EXPECT_EQ(j["percent"], total.is_null() ? Json(nullptr) : Json(received * 100 / total.get<std::uint64_t>()));
      last = received;
    }
    if (!c.body.empty()) {
      EXPECT_EQ(last, c.body.size());
    }
  }
}

TEST_F(Transfers, FailuresLeaveNoFile) {
  auto target = (dir_ / "out.png").string();
  fs::create_directories(dir_ / "taken.png");
  qel::test::write_text(dir_ / "plain", "x");
  TransferLimits quick{15s, 1s, 60s};
  struct Case {
    std::string url, save_path, error;
    TransferLimits limits;
    bool starts = true;  // whether "starting" went out
  } cases[] = {
      {url("/missing"), target, "图片请求失败: 404", {}},
      {url("/drop"), target, "下载图片失败: ", {}},
      {url("/stall"), target, "图片下载超时，请检查网络后重试", quick},
      {url("/late"), target, "图片下载超时，请检查网络后重试", quick},
      {url("/trickle"), target, "图片下载超时，请检查网络后重试", {15s, 1s, 1500ms}},
      {"http://127.0.0.1:1/x.png", target, "下载图片失败: ", {}},
      {"file:///etc/hostname", target, "下载图片失败: ", {}},
      {url("/photo"), (dir_ / "taken.png").string(), "创建图片文件失败: " + errno_text(EISDIR), {}},
      {url("/photo"), (dir_ / "plain" / "x.png").string(), "创建保存目录失败: ", {}, false},
      {url("/photo"), " \t ", "保存路径不能为空", {}, false},
      // Cut at the NUL, these would save /photo into out.png.
      {url("/photo") + std::string("\0.gif", 5), target, "下载图片失败: URL using bad/illegal format or missing URL", {}},
      {url("/photo"), target + std::string("\0.bak", 5), "创建图片文件失败: " + errno_text(EINVAL), {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " -> " + c.save_path);
    auto channel = std::make_shared<RecordingChannel>();
    auto r = download_image_to_path(c.url, c.save_path, channel, c.limits);
    ASSERT_FALSE(r);
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(r.error().starts_with(c.error) && r.error().size() > c.error.size()) << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"plain", "taken.png"}));
    auto m = channel->messages();
    if (c.starts) {
      ASSERT_FALSE(m.empty());
      EXPECT_EQ(m[0], kStarting);
      EXPECT_EQ(m.back().find("finished"), std::string::npos);
    } else {
      EXPECT_TRUE(m.empty());
    }
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "taken.png"));
}

// Saving over an existing file: only a whole body replaces it, and no temporary file stays behind.
TEST_F(Transfers, SaveAsReplacesAFileOnlyWithAWholeBody) {
  auto dir = dir_ / "save-as";
  auto keep = dir / "keep.png";
  struct Case {
    std::string path;
    bool replaced;
  } cases[] = {{"/drop", false}, {"/missing", false}, {"/stall-video", false}, {"/photo", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    qel::test::write_text(keep, "old bytes");
    fs::permissions(keep, fs::perms(0600));
    auto r = download_image_to_path(url(c.path), keep.string(), nullptr, {15s, 1s, 60s});
    EXPECT_EQ(bool(r), c.replaced);
    EXPECT_EQ(read_file(keep), c.replaced ? kPhoto : "old bytes");
    EXPECT_EQ(fs::status(keep).permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"keep.png"});
  }
  // A link is written through, as the dialog's user meant the file it points at.
  auto link = dir / "link.png";
  fs::create_symlink(keep, link);
  ASSERT_TRUE(download_image_to_path(url("/chunked"), link.string(), nullptr));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(keep), "012345678901234567890123456789");
}

TEST_F(Transfers, ReadLimitIsTheWaitForTheNextData) {
  // 8 bytes over about 2.4 s, never more than 300 ms apart: slower than the 1 s read limit overall, still fine
  auto target = dir_ / "slow.png";
  auto r = download_image_to_path(url("/trickle"), target.string(), nullptr, {15s, 1s, 60s});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(target), "xxxxxxxx");
}

TEST_F(Transfers, VideoRunsPastTheOverallLimitWhileDataArrives) {
  // about 2.4 s against an overall limit of 1.5 s, which still cuts the same trickle as an image
  const TransferLimits limits{15s, 1s, 1500ms};
  auto video = dir_ / "slow.mp4";
  auto r = download_image_to_path(url("/trickle-video"), video.string(), nullptr, limits);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(video), "vvvvvvvv");
  auto into_downloads = download_image_to_downloads(downloads_, url("/trickle-video"), "clip.mp4", nullptr, limits);
  ASSERT_TRUE(into_downloads) << into_downloads.error();
  EXPECT_EQ(read_file(*into_downloads), "vvvvvvvv");

  // the read limit still holds
  auto stalled = download_image_to_path(url("/stall-video"), (dir_ / "stalled.mp4").string(), nullptr, limits);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "图片下载超时，请检查网络后重试");
  EXPECT_FALSE(fs::exists(dir_ / "stalled.mp4"));
}

TEST_F(Transfers, FailedWriteRemovesThePartialFile) {
  auto target = dir_ / "big.png";
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 100'000;
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto channel = std::make_shared<RecordingChannel>();
  auto r = download_image_to_path(url("/photo"), target.string(), channel);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "写入图片文件失败: " + errno_text(EFBIG));
  EXPECT_TRUE(names_in(dir_).empty());
  EXPECT_EQ(channel->messages().back().find("finished"), std::string::npos);
}

TEST_F(Transfers, IntoDownloadsNamedFromTheAnswer) {
  struct Case {
    std::string path;
    std::optional<std::string> filename;
    std::string saved;
  } cases[] = {
      {"/typed/params?x=1", std::nullopt, "params.png"},
      {"/typed/raw", std::nullopt, "raw.png"},  // a Content-Type with non-ASCII bytes is not used
      {"/typed/none#x", "my:pic?", "my_pic_.png"},
      {"/photo", "海报", "海报.png"},
      {"/photo", "海报", "海报-1.png"},
      {"/moved", std::nullopt, "moved.png"},
      {"/chunked?x=1", "", "chunked.gif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto channel = std::make_shared<RecordingChannel>();
    auto r = download_image_to_downloads(downloads_, url(c.path), c.filename, channel);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, (*downloads_.downloads / c.saved).string());
    EXPECT_TRUE(fs::exists(*r));
    auto m = channel->messages();
    ASSERT_GE(m.size(), 2u);
    EXPECT_NE(m[0].find("\"received\":0,"), std::string::npos);
    EXPECT_NE(m[0].find("\"stage\":\"downloading\""), std::string::npos);  // no "starting" here
    EXPECT_NE(m.back().find("\"stage\":\"finished\""), std::string::npos);
  }
}

TEST_F(Transfers, IntoDownloadsFailures) {
  auto channel = std::make_shared<RecordingChannel>();
  auto r = download_image_to_downloads(downloads_, url("/missing"), "x.png", channel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "图片请求失败: 404");
  EXPECT_TRUE(channel->messages().empty());
  EXPECT_TRUE(files_in_downloads().empty());  // the folder is made, no file in it

  qel::test::write_text(dir_ / "file", "x");
  shell::FixedPaths blocked;
  blocked.downloads = dir_ / "file" / "Downloads";
  auto b = download_image_to_downloads(blocked, url("/photo"), std::nullopt, channel);
  ASSERT_FALSE(b);
  EXPECT_TRUE(b.error().starts_with("创建下载目录失败: ")) << b.error();
}

TEST_F(Transfers, SimultaneousDownloadsOfOneNameKeepEveryBody) {
  std::vector<std::thread> threads;
  std::vector<Result<std::string>> results(8, fail("not run"));
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      results[i] = download_image_to_downloads(downloads_, url("/race/" + std::to_string(i)), "same.png", nullptr);
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> paths;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(results[i]) << results[i].error();
    paths.insert(*results[i]);
    EXPECT_EQ(read_file(*results[i]), "body of " + std::to_string(i));
  }
  EXPECT_EQ(paths.size(), 8u);
}

TEST(DownloadsDir, FallsBackThroughTheEnvironment) {
  struct Case {
    std::optional<fs::path> reported;
    const char *profile, *drive, *home;
    std::string result;
  } cases[] = {
      {"/x/Downloads", "/p", "C:", "\\u", "/x/Downloads"},
      {std::nullopt, "/p", "C:", "\\u", "/p/Downloads"},
      {std::nullopt, nullptr, "C:", "/u", "C:/u/Downloads"},
      {std::nullopt, nullptr, "C:", nullptr, "无法定位下载目录"},
      {std::nullopt, nullptr, nullptr, nullptr, "无法定位下载目录"},
  };
  for (const auto& c : cases) {
    shell::FixedPaths paths;
    paths.downloads = c.reported;
    qel::test::ScopedEnv profile("USERPROFILE", c.profile), drive("HOMEDRIVE", c.drive), home("HOMEPATH", c.home);
    auto r = downloads_dir(paths);
    EXPECT_EQ(r ? r->string() : r.error(), c.result);
  }
}

TEST_F(Transfers, DataUrls) {
  struct Case {
    std::string url, result;
  } cases[] = {
      {url("/typed/params"), "data:image/png;base64,aGVsbG8="},
      {"  " + url("/typed/none") + " ", "data:image/jpeg;base64,aGVsbG8="},
      {url("/typed/raw"), "data:image/jpeg;base64,aGVsbG8="},
      {url("/empty"), "data:image/png;base64,"},
      {url("/missing"), "图片请求失败: 404"},
      {" \u3000 ", "图片地址不能为空"},
  };
  for (const auto& c : cases) {
    auto r = fetch_image_as_data_url(c.url);
    EXPECT_EQ(r ? *r : r.error(), c.result) << c.url;
  }
  // The cap, at it and one past it, with the length declared and not; a declared length past it
  // is refused at once (the silent body would run into the read limit).
  const std::string cap = std::to_string(kDataUrlLimit), past = std::to_string(kDataUrlLimit + 1);
  const std::string too_large = "图片过大: 超过 10 MB";
  struct Sized {
    std::string path;
    bool taken;
  } sized[] = {{"/sized/" + cap, true},
               {"/sized/" + cap + "/chunked", true},
               {"/sized/" + past, false},
               {"/sized/" + past + "/chunked", false},
               {"/sized/" + past + "/silent", false}};
  for (const auto& c : sized) {
    auto r = fetch_image_as_data_url(url(c.path), {15s, 1s, 60s});
    if (c.taken) {
      ASSERT_TRUE(r) << c.path << ": " << r.error();
      EXPECT_EQ(r->size(), std::string("data:image/png;base64,").size() + (kDataUrlLimit + 2) / 3 * 4) << c.path;
    } else {
      EXPECT_EQ(r ? "a data URL" : r.error(), too_large) << c.path;
    }
  }

  auto large = fetch_image_as_data_url(url("/large"));
  ASSERT_TRUE(large);
  const std::string prefix = "data:image/png;base64,";
  ASSERT_TRUE(large->starts_with(prefix));
  std::string text = large->substr(prefix.size());
  std::string decoded(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  ASSERT_GT(n, 0);
  decoded.resize(static_cast<std::size_t>(n) - (text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0));
  EXPECT_EQ(decoded, kLarge);
}

// Taken slowly chunk by chunk, a fast body is held back by the transfer and still arrives whole.
TEST_F(Transfers, ABodyReadSlowlyArrivesWholeAndInOrder) {
  auto transfer = HttpTransfer::create({});
  ASSERT_TRUE(transfer);
  ASSERT_FALSE((*transfer)->send(url("/large")));
  std::string body;
  for (;;) {
    BodyRead read = (*transfer)->next_chunk();
    ASSERT_NE(read.kind, BodyRead::Failed) << read.error.description;
    if (read.kind == BodyRead::End) break;
    body += read.data;
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(body == kLarge) << body.size();
}

// The headless runner end to end: the command as registered, its progress lines and the path.
TEST_F(Transfers, HeadlessRunnerSavesIntoDownloads) {
  auto home = dir_ / "home";
  std::string args = "{\"url\":\"" + url("/photo?x=1") + "\",\"filename\":null,\"onProgress\":\"@channel\"}";
  auto run = qel::test::shell_run("HOME=" + home.string() + " XDG_CONFIG_HOME=" + (home / "cfg").string() + " " +
                                  QEL_QELAI_PATH + " --invoke download_image_to_downloads " +
                                  qel::test::shell_quote(args));
  ASSERT_EQ(run.code, 0) << run.out;
  const std::string& out = run.out;
  auto saved = home / "Downloads" / "photo.png";
  EXPECT_TRUE(out.starts_with("progress " + progress(0, "300000", "0", "downloading") + "\n")) << out;
  EXPECT_TRUE(out.ends_with("progress " + progress(300'000, "300000", "100", "finished") + "\nok \"" +
                            saved.string() + "\"\n"))
      << out;
  EXPECT_EQ(read_file(saved), kPhoto);
}
