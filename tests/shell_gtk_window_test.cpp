// The WebKitGTK backend in a real window on a virtual display.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "shell/shell.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

using namespace qel;

namespace {

// The page asks for each kind of capture in turn, then frames a page of another
// origin that asks for the microphone, and reports what happened over the bridge.
constexpr const char* kPage = R"(<!doctype html><body><script>
const ask = (c) => navigator.mediaDevices.getUserMedia(c).then(
  (s) => { s.getTracks().forEach((t) => t.stop()); return 'granted'; }, (e) => e.name);
const framed = (src) => new Promise((resolve) => {
  const f = document.createElement('iframe');
  f.setAttribute('allow', 'microphone *');
  f.src = src;
  addEventListener('message', (e) => resolve(String(e.data)), { once: true });
  setTimeout(() => resolve('nothing'), 2000);
  document.body.appendChild(f);
});
(async () => {
  const r = {};
  r.microphone = await ask({ audio: true });
  r.devices = (await navigator.mediaDevices.enumerateDevices()).some((d) => d.kind === 'audioinput' && d.label);
  r.camera = await ask({ video: true });
  r.both = await ask({ audio: true, video: true });
  r.foreign = await framed(FOREIGN);
  window.__QEL_BRIDGE__.invoke('report', r);
})();
</script></body>)";

constexpr const char* kForeignPage =
    "<script>navigator.mediaDevices.getUserMedia({audio:true}).then("
    "() => parent.postMessage('granted', '*'), (e) => parent.postMessage(e.name, '*'))</script>";

class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 3);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buf[16] = {};
    if (read_with_deadline(fds[0], buf, sizeof buf - 1, 10000) > 0) display_ = ":" + std::string(buf, strcspn(buf, "\n"));
    close(fds[0]);
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

  static ssize_t read_with_deadline(int fd, char* buf, size_t size, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return -1;
    return read(fd, buf, size);
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Runs the shell in a child (GTK keeps process-wide state) and returns what its page reported.
std::string run_window(const std::string& display, const test::TempDir& home) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    std::atomic<int> foreign_hits = 0;
    test::TestServer foreign([&](httplib::Server& s) {
      s.Get("/ask", [&](const httplib::Request&, httplib::Response& res) {
        ++foreign_hits;
        res.set_content(kForeignPage, "text/html");
      });
    });
    const int out = fds[1];
    int argc = 1;
    char name[] = "qelai";
    char* args[] = {name, nullptr};
    char** argv = args;
    auto shell = shell::create_shell(argc, argv);
    if (!shell) _exit(2);
    shell::ShellConfig config;
    config.app_id = "qel-window-test";
    config.window = {.title = "window test", .width = 640, .height = 480};
    config.start_url = "qel://app/index.html";
    config.allowed_origins = {"qel://app"};
    // Stand-in capture devices, as a driven window has; with no driver attached the
    // requests still come to the shell.
    config.allow_automation = true;
    std::string page = kPage;
    page.replace(page.find("FOREIGN"), 7, "'" + foreign.url("/ask") + "'");
    config.assets = [page](const std::string&) { return shell::AssetReply{200, "text/html", page}; };
    config.invoke = [&](const shell::PageCall& call, shell::BridgeOutput&) {
      if (call.command != "report") return;
      Json report = call.args;
      report["foreignHits"] = foreign_hits.load();
      const std::string text = report.dump();
      (void)!write(out, text.data(), text.size());
      _exit(0);
    };
    (*shell)->run(config);
    _exit(1);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = Xvfb::read_with_deadline(fds[0], buf, sizeof buf, 60000)) > 0;) text.append(buf, n);
  close(fds[0]);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return text;
}

}  // namespace

TEST(GtkWindow, OnlyTheAppsOwnPageGetsTheMicrophone) {
  Xvfb xvfb;
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  test::TempDir home;
  const std::string text = run_window(xvfb.display(), home);
  ASSERT_FALSE(text.empty()) << "the window did not report";
  const Json report = Json::parse(text);
  EXPECT_EQ(report["microphone"], "granted");
  EXPECT_EQ(report["devices"], true);
  EXPECT_EQ(report["camera"], "NotAllowedError");
  EXPECT_EQ(report["both"], "NotAllowedError");
  // a page of another origin, framed with the microphone allowed, is never even fetched
  EXPECT_EQ(report["foreign"], "nothing");
  EXPECT_EQ(report["foreignHits"], 0);
}
