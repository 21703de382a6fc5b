// The self-updater against packages and signatures made by the real minisign tool.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>

#include "common/json.h"
#include "common/process.h"
#include "common/tasks.h"
#include "shell/dispatcher.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "updater/feed.h"
#include "updater/install.h"
#include "updater/minisign.h"
#include "updater/plugin.h"
#include "updater/updater.h"

namespace qel::updater {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_text;

// Gives the exit code, or -1 when the run yields none, so comparing with 0 catches both kinds of
// failure. args must hold at least the program, since args[0] is read unchecked.
int run(const std::vector<std::string>& args) {
  ProcessSpec spec;
  spec.program = args[0];
  spec.args.assign(args.begin() + 1, args.end());
  auto code = run_with_limit(spec, std::chrono::seconds(30));
  return code ? *code : -1;
}

// Encodes with the system's base64 tool inside a fresh folder, which is why the shell line can use
// the bare names in and out. -w0 turns off line wrapping, so the result is a single line.
std::string base64_of(const std::string& text) {
  TempDir dir;
  write_text(dir / "in", text);
  ProcessSpec spec;
  spec.program = "sh";
  spec.args = {"-c", "base64 -w0 in > out"};
  spec.cwd = dir.path();
  EXPECT_EQ(*run_with_limit(spec, std::chrono::seconds(10)), 0);
  return read_text(dir / "out");
}

// A key pair, a package (an executable that prints its version, and a resource folder) and its signatures.
class Signed : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the tests share one key pair and one package and must not
  // write to dir_. Each test makes its own installation in a folder of its own.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    auto& d = *dir_;
    // -W makes a key without a password, so neither this call nor the signing below stops to ask
    // for one.
    ASSERT_EQ(run({"minisign", "-G", "-W", "-p", (d / "key.pub").string(), "-s", (d / "key.sec").string()}), 0);
    // The program is a script that prints its version, so running the installed file tells which
    // version is in place.
    test::write_script(d / "content/qelai", "echo 1.2.0");
    write_text(d / "content/resources/notes.txt", "new resources");
    // Naming the two entries stores them as qelai and resources/. The archives made from "." in
    // the tests below carry a leading ./ instead, so install_archive has to cope with both forms.
    ASSERT_EQ(run({"tar", "-czf", (d / "pkg.tar.gz").string(), "-C", (d / "content").string(), "qelai", "resources"}), 0);
    // -x names the signature file and -t sets the trusted comment, which minisign signs along with
    // the signature.
    ASSERT_EQ(run({"minisign", "-S", "-s", (d / "key.sec").string(), "-m", (d / "pkg.tar.gz").string(), "-x",
                   (d / "pkg.sig").string(), "-t", "qelai 1.2.0"}),
              0);
  }
  static void TearDownTestSuite() { delete dir_; }
  static fs::path path(const std::string& name) { return *dir_ / name; }
  static std::string text(const std::string& name) { return read_text(path(name)); }
  static PublicKey key() { return *parse_public_key(base64_of(text("key.pub"))); }

  // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite, so path, text
  // and key work only between the two.
  static TempDir* dir_;
};
TempDir* Signed::dir_ = nullptr;

// An installation folder holding an old executable and resources.
fs::path make_installation(const TempDir& dir) {
  auto exe = dir / "app/qelai";
  test::write_script(exe, "echo 1.1.0");
  write_text(dir / "app/resources/notes.txt", "old resources");
  // No package made here contains this file, so it shows whether an install leaves alone what it
  // does not bring.
  write_text(dir / "app/user-file", "kept");
  return exe;
}

// Runs the program and returns what it printed. The path is passed as the operand after the shell
// line, where it becomes $0, and the quotes around it keep a path with spaces in one piece.
std::string output_of(const fs::path& exe) {
  TempDir dir;
  ProcessSpec spec;
  spec.program = "sh";
  spec.args = {"-c", "\"$0\" > out", exe.string()};
  spec.cwd = dir.path();
  EXPECT_EQ(*run_with_limit(spec, std::chrono::seconds(10)), 0);
  return read_text(dir / "out");
}

TEST_F(Signed, InstallReplacesTheInstallation) {
  TempDir dir;
  auto exe = make_installation(dir);
  ASSERT_TRUE(install_archive(path("pkg.tar.gz"), exe));
  EXPECT_EQ(output_of(exe), "1.2.0\n");
  EXPECT_EQ(read_text(dir / "app/resources/notes.txt"), "new resources");
  EXPECT_EQ(read_text(dir / "app/user-file"), "kept");
  // rfind with position 0 can match only at the start of the name, so npos means that no entry
  // begins with .update-, the prefix of what an install leaves while it works.
  for (const auto& e : fs::directory_iterator(dir / "app"))
    EXPECT_EQ(e.path().filename().string().rfind(".update-", 0), std::string::npos) << e.path();
}

TEST_F(Signed, InstallRefusesWithoutChangingAnything) {
  TempDir dir;
  auto exe = make_installation(dir);
  // Archives of folders made here: the executable missing, not executable, or a link.
  auto pack = [&](const std::string& name, const std::function<void(const fs::path&)>& fill) {
    auto content = dir / ("content-" + name);
    write_text(content / "resources/notes.txt", "new resources");
    fill(content);
    ASSERT_EQ(run({"tar", "-czf", (dir / name).string(), "-C", content.string(), "."}), 0);
  };
  auto script = [](const fs::path& file) { test::write_script(file, "echo 1.2.0"); };
  pack("noexe.tar.gz", [](const fs::path&) {});
  pack("notexecutable.tar.gz", [](const fs::path& c) {
    // The same script as in a good package but with mode 0644, so the missing execute bit is the
    // only thing wrong with it.
    write_text(c / "qelai", "#!/bin/sh\necho 1.2.0\n");
    fs::permissions(c / "qelai", fs::perms(0644));
  });
  // The target is a real, runnable program, so a check that followed the link would accept it.
  pack("symlink-exe.tar.gz", [](const fs::path& c) { fs::create_symlink("/bin/echo", c / "qelai"); });
  pack("symlink-folder.tar.gz", [&](const fs::path& c) {
    script(c / "qelai");
    fs::create_directory_symlink(dir.path(), c / "resources/outside");
  });
  pack("hardlink.tar.gz", [&](const fs::path& c) {
    script(c / "qelai");
    // tar stores the second name of the same file as a link entry, so the refusal has to cover
    // hard links as well as symbolic ones.
    fs::create_hard_link(c / "qelai", c / "resources/same");
  });
  write_text(dir / "broken.tar.gz", "not gzip");
  struct Case {
    const char* package;
    const char* error;
  } cases[] = {
      {"noexe.tar.gz", "更新安装失败: 更新包中缺少应用程序"},
      {"notexecutable.tar.gz", "更新安装失败: 更新包中缺少应用程序"},
      {"symlink-exe.tar.gz", "更新安装失败: 更新包中含有链接或特殊文件"},
      {"symlink-folder.tar.gz", "更新安装失败: 更新包中含有链接或特殊文件"},
      {"hardlink.tar.gz", "更新安装失败: 更新包中含有链接或特殊文件"},
      {"broken.tar.gz", "更新安装失败: 更新包无法解压"},
  };
  // The cases share one installation, so a change left behind by one of them would also fail those
  // after it.
  for (const auto& c : cases) {
    auto r = install_archive(dir / c.package, exe);
    ASSERT_FALSE(r) << c.package;
    EXPECT_EQ(r.error(), c.error) << c.package;
    EXPECT_EQ(output_of(exe), "1.1.0\n");
    EXPECT_FALSE(fs::is_symlink(exe));
    EXPECT_EQ(read_text(dir / "app/resources/notes.txt"), "old resources");
  }

  // A folder that is not the user's: a system-wide installation.
  if (::chown((dir / "app").c_str(), 65534, 65534) != 0) fs::permissions(dir / "app", fs::perms(0555));
  // Root ignores mode bits but can give the folder to uid 65534; an ordinary user cannot, and
  // takes the write permission away instead. Either way the folder must count as one that cannot
  // be updated.
  EXPECT_FALSE(can_update_in_place(exe));
  // This package installs in the test above, so the refusal here comes from the folder alone.
  auto r = install_archive(path("pkg.tar.gz"), exe);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("系统级安装"), std::string::npos);
  EXPECT_EQ(output_of(exe), "1.1.0\n");
  (void)::chown((dir / "app").c_str(), ::geteuid(), ::getegid());
  // Owner and mode are put back so that the folder's contents can be removed again when the test
  // ends.
  fs::permissions(dir / "app", fs::perms(0755));
}

// A later entry that cannot be swapped in: the earlier ones go back, the old program still runs.
TEST_F(Signed, InstallRollsBackWhenALaterEntryFails) {
  TempDir dir;
  auto exe = make_installation(dir);
  // The old and new folders hold differently named files, so a swap left half done would show as
  // old.txt missing or new.txt present.
  write_text(dir / "app/a-first/old.txt", "old");
  fs::create_directory(dir / "app/b-later");
  write_text(dir / "content-next/a-first/new.txt", "new");
  fs::create_directory(dir / "content-next/b-later");
  test::write_script(dir / "content-next/qelai", "echo 1.2.0");
  ASSERT_EQ(run({"tar", "-czf", (dir / "next.tar.gz").string(), "-C", (dir / "content-next").string(), "."}), 0);
  // Moving a folder to another parent needs write access to it; root has it everywhere, so the
  // install runs as nobody then.
  fs::permissions(dir / "app/b-later", fs::perms(0555));
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(run({"chown", "-R", "65534:65534", dir.path().string()}), 0);
  }
  // Switches the effective user for one scope. active records whether the switch took place, so
  // the destructor goes back to 0 only then; the real uid stays 0 throughout, which is what
  // permits the return.
  struct AsNobody {
    bool active;
    explicit AsNobody(bool on) : active(on && ::seteuid(65534) == 0) {}
    ~AsNobody() {
      if (active) (void)::seteuid(0);
    }
  };
  // Declared outside the block so that the result outlives the guard, and the checks below run as
  // the original user again.
  Status r = ok_status();
  {
    AsNobody nobody(root);
    // For root the switch must have worked, or the write-protected folder would not stop the
    // install; for an ordinary user no switch is expected.
    ASSERT_EQ(nobody.active, root);
    r = install_archive(dir / "next.tar.gz", exe);
  }
  ASSERT_FALSE(r);
  // The text for EACCES shows that the install failed on the file system's refusal and not on one
  // of the package checks.
  EXPECT_EQ(r.error(), "更新安装失败: " + std::string(std::strerror(EACCES)));
  EXPECT_EQ(read_text(dir / "app/a-first/old.txt"), "old");
  EXPECT_FALSE(fs::exists(dir / "app/a-first/new.txt"));
  EXPECT_EQ(output_of(exe), "1.1.0\n");
  for (const auto& e : fs::directory_iterator(dir / "app"))
    EXPECT_EQ(e.path().filename().string().rfind(".update-", 0), std::string::npos) << e.path();
}

// The update endpoint (offering 1.2.0 to 1.1.0 only) and the package it names, served as `served` holds.
struct Feed {
  std::string served;
  std::string signature;
  bool chunked = false;  // sent without a declared length
  // Declared last on purpose of order: the handlers read the members above through this, so those
  // must be built before the server and destroyed after it. For the same reason a Feed must stay
  // at one address while it serves.
  test::TestServer server;
  Feed(std::string package, std::string signature_base64)
      : served(std::move(package)), signature(std::move(signature_base64)), server([this](httplib::Server& s) {
          // served is read at each request, so a test can change the package between two downloads
          // without a new server. set_content declares the length; the chunked form leaves it out.
          s.Get("/pkg", [this](const httplib::Request&, httplib::Response& res) {
            if (!chunked) return res.set_content(served, "application/gzip");
            res.set_chunked_content_provider("application/gzip", [this](std::size_t offset, httplib::DataSink& sink) {
              // The comma expression ends the body and then returns true for success. With 5000
              // bytes the provider writes 4096 at offset 0, 904 at offset 4096, and finishes at
              // offset 5000.
              if (offset >= served.size()) return sink.done(), true;
              return sink.write(served.data() + offset, std::min<std::size_t>(4096, served.size() - offset));
            });
          });
          // Target and architecture are fixed in the route, so a wrongly filled-in endpoint finds
          // no handler. The group captures the version, and anything but 1.1.0 gets 204, the
          // answer for no update.
          s.Get(R"(/update/linux/x86_64/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.matches[1] != "1.1.0") {
              res.status = 204;
              return;
            }
            // The port is taken from the request, so the package URL points back at whichever port
            // this server got.
            res.set_content(qel::Json{{"version", "1.2.0"},
                                      {"url", "http://127.0.0.1:" + std::to_string(req.local_port) + "/pkg"},
                                      {"signature", signature}}
                                .dump(),
                            "application/json");
          });
        }) {}
  UpdaterSettings settings(const std::string& public_key, const fs::path& executable) const {
    UpdaterSettings out;
    out.endpoint = server.url("/update/{{target}}/{{arch}}/{{current_version}}");
    out.public_key = public_key;
    out.current_version = "1.1.0";
    out.executable = executable;
    return out;
  }
};

// The whole way: the endpoint, the download with its events, the check and the install.
TEST_F(Signed, DownloadVerifyInstall) {
  TempDir dir, tmp;
  // Sends temporary files to a folder of the test's own, so its being empty afterwards proves that
  // the download was removed.
  test::ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  std::string package = text("pkg.tar.gz");
  Feed feed(package, base64_of(text("pkg.sig")));
  auto settings = feed.settings(base64_of(text("key.pub")), make_installation(dir));
  Updater updater(settings);

  auto found = updater.check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "1.2.0");

  std::vector<std::string> events;
  // total is the length announced at the start, or 0 if none was; received adds up the pieces. For
  // a complete download both must equal the package size.
  std::uint64_t total = 0, received = 0;
  DownloadEvents on;
  on.started = [&](std::optional<std::uint64_t> n) {
    events.push_back("Started");
    total = n.value_or(0);
  };
  on.progress = [&](std::size_t n) { received += n; };
  on.finished = [&] { events.push_back("Finished"); };

  // Tampered and cut-short packages: refused, nothing installed, no temporary file left.
  auto flipped = package;
  flipped[100] ^= 0x40;
  // Each bad package is sent with its own correct length, so the transfer itself succeeds even for
  // the one cut by 200 bytes, and the signature check has to refuse it.
  for (const std::string& bad : {flipped, package.substr(0, package.size() - 200)}) {
    feed.served = bad;
    auto r = updater.download_and_install(**found, on);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("签名"), std::string::npos) << r.error();
    EXPECT_EQ(output_of(settings.executable), "1.1.0\n");
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }

  // The offer found before is used again, so a refused download must not spoil it. The records are
  // cleared because the refused attempts also reported events.
  feed.served = package;
  events.clear();
  received = 0;
  auto r = updater.download_and_install(**found, on);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(events, (std::vector<std::string>{"Started", "Finished"}));
  EXPECT_EQ(total, package.size());
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(output_of(settings.executable), "1.2.0\n");
  EXPECT_TRUE(fs::is_empty(tmp.path()));

  // Nothing newer for the new version; an unreachable endpoint is an error.
  settings.current_version = "1.2.0";
  // The endpoint answers 204 for 1.2.0, so check succeeds with an empty offer, hence the
  // dereference. Below, the result itself is the failure and is tested without one.
  EXPECT_FALSE(*Updater(settings).check());
  settings.endpoint = "http://127.0.0.1:1/{{current_version}}";
  EXPECT_FALSE(Updater(settings).check());
}

// A package past the cap, declared or not, is refused while it arrives; one at the cap is taken.
TEST_F(Signed, PackageSizeIsCapped) {
  TempDir dir, tmp;
  test::ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  std::string package = text("pkg.tar.gz");
  Feed feed(package, base64_of(text("pkg.sig")));
  auto settings = feed.settings(base64_of(text("key.pub")), make_installation(dir));
  // The cap is inclusive: a package of exactly cap bytes installs, and one byte less of cap
  // refuses it, both with and without a declared length.
  struct Case {
    bool chunked;
    std::uint64_t cap;
    bool installs;
  } cases[] = {
      {false, package.size() - 1, false},
      {true, package.size() - 1, false},
      {false, package.size(), true},
      {true, package.size(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.chunked) + " " + std::to_string(c.cap));
    feed.chunked = c.chunked;
    settings.max_package_bytes = c.cap;
    Updater updater(settings);
    auto found = updater.check();
    ASSERT_TRUE(found && *found);
    std::uint64_t received = 0;
    bool started = false;
    DownloadEvents on;
    on.started = [&](std::optional<std::uint64_t>) { started = true; };
    on.progress = [&](std::size_t n) { received += n; };
    auto r = updater.download_and_install(**found, on);
    EXPECT_EQ(bool(r), c.installs) << (r ? "" : r.error());
    if (!c.installs) {
      EXPECT_EQ(r.error(), "更新包下载失败: 更新包过大");
      // A declared length past the cap is refused before the download starts.
      EXPECT_EQ(started, c.chunked);
      // Without a declared length the excess shows only as data arrives, so the piece that crosses
      // the cap must not be reported in full.
      EXPECT_LE(received, c.cap);
    }
    EXPECT_EQ(output_of(settings.executable), c.installs ? "1.2.0\n" : "1.1.0\n");
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    // Puts version 1.1.0 back after a successful install, so that the next case again starts from
    // the old program.
    if (c.installs) make_installation(dir);
  }
}

// Memory running out mid-download (the plug-in's event messages allocate) is a failure like any other.
TEST_F(Signed, AllocationFailureIsAnErrorAndRemovesTheDownload) {
  TempDir dir, tmp;
  test::ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  Feed feed(text("pkg.tar.gz"), base64_of(text("pkg.sig")));
  Updater updater(feed.settings(base64_of(text("key.pub")), make_installation(dir)));
  auto found = updater.check();
  ASSERT_TRUE(found && *found);
  DownloadEvents on;
  // Thrown from inside the download's own callback, the exception has to be turned into an error
  // on its way out, with the temporary file removed as well.
  on.progress = [](std::size_t) { throw std::bad_alloc(); };
  auto r = updater.download_and_install(**found, on);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "更新安装失败: 内存不足");
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  EXPECT_EQ(output_of(dir / "app/qelai"), "1.1.0\n");
}

// The bridge as the plug-in sees it: replies and channel messages, from any thread.
class RecordingOutput : public shell::BridgeOutput {
 public:
  // Stores the reply under the lock before notifying, so a waiting thread that wakes finds it
  // there.
  void reply(std::uint64_t id, bool ok, const qel::Json& value) override {
    std::lock_guard lock(mutex_);
    replies_[id] = {ok, value};
    cv_.notify_all();
  }
  void channel_message(std::uint64_t, const qel::Json& message) override {
    std::lock_guard lock(mutex_);
    events_.push_back(message.value("event", ""));
    if (message.value("event", "") == "Started") length_ = message["data"]["contentLength"];
  }
  // The predicate is tested before sleeping, so a reply that came before the wait is not missed.
  // After 30 seconds without one it returns a failure reading "no reply". Replies are kept, so a
  // reused id would get the old one at once.
  std::pair<bool, qel::Json> wait(std::uint64_t id) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return replies_.count(id) > 0; });
    return replies_.count(id) ? replies_[id] : std::pair<bool, qel::Json>{false, "no reply"};
  }
  // Returns a copy made under the lock, so the caller can go through it while messages still
  // arrive.
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  qel::Json length() {
    std::lock_guard lock(mutex_);
    return length_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::uint64_t, std::pair<bool, qel::Json>> replies_;
  std::vector<std::string> events_;
  // Stays null until a Started message has come.
  qel::Json length_;
};

TEST_F(Signed, PluginFollowsTheShellConventions) {
  TempDir dir;
  Feed feed(text("pkg.tar.gz"), base64_of(text("pkg.sig")));
  shell::CommandRegistry registry;
  register_updater_plugin(registry, std::make_shared<const Updater>(
                                        feed.settings(base64_of(text("key.pub")), make_installation(dir))));
  SerialExecutor command_thread;
  shell::Dispatcher dispatcher(registry, command_thread, background_tasks());
  RecordingOutput out;
  // Blocks until the reply is there, so the calls run strictly one after another, whatever thread
  // answers them. Ids need only differ; their order does not matter.
  auto call = [&](std::uint64_t id, const char* name, qel::Json args) {
    dispatcher.answer({id, name, std::move(args)}, out);
    return out.wait(id);
  };
  const qel::Json channel = {{"onEvent", {{"__qelChannel", 7}}}};
  EXPECT_EQ(call(1, "plugin:updater|nope", qel::Json::object()),
            (std::pair<bool, qel::Json>{false, "command plugin:updater|nope not found"}));
  // No check has run yet, so there is nothing to install. The same call with the same arguments
  // succeeds after the check below: the package comes from what the plug-in found, not from the
  // caller.
  EXPECT_EQ(call(2, "plugin:updater|download_and_install", channel),
            (std::pair<bool, qel::Json>{false, "未检测到可安装的更新包"}));
  // Nested a million levels deep, the argument is read in place: a copy would recurse that deep.
  const int depth = 1'000'000;
  EXPECT_EQ(call(5, "plugin:updater|download_and_install",
                 qel::Json::parse(R"({"onEvent":)" + std::string(depth, '[') + std::string(depth, ']') + "}")),
            (std::pair<bool, qel::Json>{
                false, "invalid args `onEvent` for command `plugin:updater|download_and_install`: expected a progress channel"}));

  auto [ok, found] = call(3, "plugin:updater|check", qel::Json::object());
  ASSERT_TRUE(ok) << found;
  EXPECT_EQ(found["version"], "1.2.0");
  EXPECT_EQ(found["currentVersion"], "1.1.0");
  EXPECT_EQ(found["installable"], true);

  EXPECT_EQ(call(4, "plugin:updater|download_and_install", channel), (std::pair<bool, qel::Json>{true, nullptr}));
  // Read straight after the reply, so the messages must have been delivered before it. Three is
  // the least possible: Started, one piece of progress, Finished.
  auto events = out.events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), "Started");
  EXPECT_EQ(events.back(), "Finished");
  EXPECT_EQ(out.length(), text("pkg.tar.gz").size());
  EXPECT_EQ(output_of(dir / "app/qelai"), "1.2.0\n");
}

}  // namespace
}  // namespace qel::updater
