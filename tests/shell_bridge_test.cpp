#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "common/files.h"
#include "common/tasks.h"
#include "host/shell_plugins.h"
#include "shell/bridge.h"
#include "shell/dispatcher.h"
#include "shell/plugins.h"
#include "shell/router.h"

using namespace qel;
using namespace qel::shell;

TEST(Bridge, OriginsAreComparedWhole) {
  std::vector<std::string> allowed{"qel://app", "http://127.0.0.1:1420"};
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"qel://app/index.html", true},
      {"qel://app", true},
      {"QEL://APP/chat?x=1", true},
      {"http://127.0.0.1:1420/login", true},
      {"http://127.0.0.1:14200/", false},
      {"http://127.0.0.1:1420@evil.example/", false},
      {"qel://app.evil/", false},
      {"https://qel://app/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_allowed_origin(c.url, allowed), c.ok) << c.url;
  EXPECT_TRUE(is_web_address("https://example.com/a"));
  EXPECT_FALSE(is_web_address("file:///etc/passwd"));
}

TEST(Bridge, PageMessages) {
  auto call = parse_page_message(R"({"id":7,"cmd":"write_bytes_to_path","args":{"path":"p","bytes":[1]}})");
  ASSERT_TRUE(call);
  auto& c = std::get<PageCall>(*call);
  EXPECT_EQ(c.id, 7u);
  EXPECT_EQ(c.command, "write_bytes_to_path");
  EXPECT_EQ(c.args["bytes"][0], 1);
  EXPECT_EQ(std::get<PageCall>(*parse_page_message(R"({"id":1,"cmd":"x"})")).args, Json::object());
  EXPECT_EQ(std::get<PageSignal>(*parse_page_message(R"({"signal":"mounted"})")).name, "mounted");
  for (const char* bad : {"", "[]", "{", R"({"id":-1,"cmd":"x"})", R"({"id":1})", R"({"id":"1","cmd":"x"})"})
    EXPECT_FALSE(parse_page_message(bad)) << bad;
}

TEST(Bridge, ArgumentsNestedTooDeeplyAreRejectedUnderTheirCallId) {
  // Parsing a member nested a million levels deep and followed by another overflowed the stack (an
  // ordered object copies its members when it grows, the copy recursing once per level).
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string too_deep = "invalid args for command `write_bytes_to_path`: expected at most 256 levels of nesting";
  struct Case {
    std::string message;
    std::optional<std::string> rejection;  // none: read as a call
  } cases[] = {
      {R"({"id":2,"cmd":"write_bytes_to_path","args":{"path":)" + nested(1'000'000) + R"(,"bytes":[1]}})", too_deep},
      {R"({"id":2,"cmd":"write_bytes_to_path","args":{"bytes":)" + nested(1'000'000) + "}}", too_deep},
      // 256 levels with the message's own two
      {R"({"id":2,"cmd":"write_bytes_to_path","args":{"bytes":)" + nested(254) + "}}", std::nullopt},
      {R"({"id":2,"cmd":"write_bytes_to_path","args":{"bytes":)" + nested(255) + "}}", too_deep},
      {R"({"id":2,"cmd":"write_bytes_to_path","args":{"path":")" + std::string(1000, '[') + R"("}})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_page_message(c.message);
    ASSERT_TRUE(parsed) << c.message.substr(0, 80);
    if (c.rejection) {
      const auto& call = std::get<UnreadableCall>(*parsed);
      EXPECT_EQ(call.id, 2u);
      EXPECT_EQ(unreadable_call_text(call.command, call.too_deep), *c.rejection);
    } else {
      EXPECT_EQ(std::get<PageCall>(*parsed).command, "write_bytes_to_path") << c.message.substr(0, 80);
    }
  }
  EXPECT_FALSE(parse_page_message(nested(1'000'000)));
}

namespace {
// Replies may come from other threads (async commands, the clipboard's limit).
struct Recorder : BridgeOutput {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Json> sent;
  void reply(std::uint64_t id, bool ok, const Json& v) override { record(reply_entry(id, ok, v)); }
  void channel_message(std::uint64_t id, const Json& m) override { record(channel_entry(id, m)); }
  void record(Json entry) {
    std::lock_guard lock(mutex);
    sent.push_back(std::move(entry));
    arrived.notify_all();
  }
  std::vector<Json> taken() {
    std::lock_guard lock(mutex);
    return std::exchange(sent, {});
  }
  // The entries once there are `count`, or what came within the limit.
  std::vector<Json> wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, limit, [&] { return sent.size() >= count; });
    return sent;
  }
};
}  // namespace

TEST(Bridge, ChannelHandles) {
  Recorder out;
  auto ch = page_channel(out, Json{{"__qelChannel", 12}});
  ASSERT_TRUE(ch);
  ch->send(Json{{"stage", "starting"}});
  ASSERT_EQ(out.sent.size(), 1u);
  EXPECT_EQ(out.sent[0].dump(), R"({"channel":12,"message":{"stage":"starting"}})");
  for (const Json& bad : {Json("@channel"), Json{{"__qelChannel", "12"}}, Json{{"id", 1}}, Json(nullptr)})
    EXPECT_FALSE(page_channel(out, bad)) << bad.dump();
}

TEST(Bridge, QueuedMessagesLeaveAsOneOrderedScript) {
  OutboundQueue q;
  EXPECT_EQ(q.take_script(), "");
  EXPECT_TRUE(q.push(channel_entry(3, Json{{"received", 0}})));
  EXPECT_FALSE(q.push(channel_entry(3, Json{{"received", 10}})));
  EXPECT_FALSE(q.push(reply_entry(9, false, Json("下载失败 </script>"))));
  EXPECT_EQ(q.take_script(),
            "window.__QEL_BRIDGE__&&window.__QEL_BRIDGE__.__deliver("
            R"([{"channel":3,"message":{"received":0}},{"channel":3,"message":{"received":10}},)"
            R"({"id":9,"ok":false,"value":"下载失败 </script>"}]);)");
  EXPECT_TRUE(q.push(reply_entry(1, true, Json(nullptr))));
}

namespace {
// The host's plug-ins over fake primitives, as a second backend would supply them.
struct FakeShell : Shell, FileDialog, ProcessControl, Clipboard {
  FixedPaths fixed;
  std::optional<std::string> clipboard_text;
  bool clipboard_owner_silent = false;
  std::function<void(std::optional<std::string>)> unanswered_read;
  std::optional<SaveDialogOptions> asked;
  std::vector<std::string> process_calls;
  const PathResolver& paths() const override { return fixed; }
  FileDialog& file_dialog() override { return *this; }
  ProcessControl& process() override { return *this; }
  Clipboard& clipboard() override { return *this; }
  Status run(const ShellConfig&) override { return ok_status(); }
  void save(const SaveDialogOptions& o, std::function<void(std::optional<std::string>)> done) override {
    asked = o;
    done(std::string("/chosen/a.png"));
  }
  void read_text(std::function<void(std::optional<std::string>)> done) override {
    if (clipboard_owner_silent) {
      unanswered_read = std::move(done);
    } else {
      done(clipboard_text);
    }
  }
  void clear() override { clipboard_text = ""; }
  void on_change(std::function<void()> changed) override { clipboard_changed = std::move(changed); }
  std::function<void()> clipboard_changed;
  // The process would end here.
  [[noreturn]] void restart() override {
    process_calls.push_back("restart");
    throw std::runtime_error("restarted");
  }
  [[noreturn]] void exit(int code) override {
    process_calls.push_back("exit " + std::to_string(code));
    throw std::runtime_error("exited");
  }
};

// The window's routing: the router hands every readable call to the one dispatcher, which holds
// the plug-ins and, in place of the host's commands, one that echoes its arguments.
struct RoutedShell {
  FakeShell shell;
  CommandRegistry registry;
  SerialExecutor command_thread;
  Dispatcher dispatcher{registry, command_thread, background_tasks()};
  ShellConfig config;
  Recorder out;
  std::vector<std::string> signals;
  int dispatched = 0;
  RoutedShell() {
    shell.fixed.downloads = path_from_utf8("/home/m/下载");
    host::register_shell_plugins(registry, shell);
    registry.add({"local_agent_status", RunMode::Inline, {}, [](const Args&) -> Result<Json> { return Json::object(); }});
    config.invoke = [this](const PageCall& call, BridgeOutput& o) {
      ++dispatched;
      dispatcher.answer(call, o);
    };
    config.on_signal = [this](const std::string& name) { signals.push_back(name); };
  }
  // The reply the message got (waiting for it when `wait`), or null when none.
  Json send(const std::string& message, bool wait = true) {
    out.taken();
    PageRouter(config).handle(message, out);
    auto sent = wait ? out.wait_for(1) : out.taken();
    return sent.empty() ? Json(nullptr) : sent.back();
  }
};
}  // namespace

TEST(Routing, PluginsAndHostCommands) {
  RoutedShell r;
  EXPECT_EQ(r.send(R"({"id":1,"cmd":"plugin:path|download_dir","args":{}})").dump(),
            R"({"id":1,"ok":true,"value":"/home/m/下载"})");
  EXPECT_EQ(r.send(R"({"id":2,"cmd":"plugin:dialog|save","args":{"defaultPath":"/tmp/x.png",)"
                   R"("filters":[{"name":"图片","extensions":["png","jpg"]}],"title":"保存图片"}})")
                .dump(),
            R"({"id":2,"ok":true,"value":"/chosen/a.png"})");
  ASSERT_TRUE(r.shell.asked);
  EXPECT_EQ(r.shell.asked->default_path, "/tmp/x.png");
  EXPECT_EQ(r.shell.asked->title, "保存图片");
  ASSERT_EQ(r.shell.asked->filters.size(), 1u);
  EXPECT_EQ(r.shell.asked->filters[0].name, "图片");
  EXPECT_EQ(r.shell.asked->filters[0].extensions, (std::vector<std::string>{"png", "jpg"}));
  EXPECT_EQ(r.send(R"({"id":3,"cmd":"plugin:dialog|save","args":{"defaultPath":null,"filters":null}})"),
            reply_entry(3, true, "/chosen/a.png"));
  EXPECT_EQ(r.shell.asked->default_path, std::nullopt);
  EXPECT_TRUE(r.shell.asked->filters.empty());
  EXPECT_EQ(r.send(R"({"id":4,"cmd":"local_agent_status"})"), reply_entry(4, true, Json::object()));
  EXPECT_EQ(r.send(R"({"id":5,"cmd":"plugin:process|exit","args":{"code":3}})"),
            reply_entry(5, false, "command `plugin:process|exit` failed: exited"));
  EXPECT_EQ(r.send(R"({"id":6,"cmd":"plugin:process|exit"})"),
            reply_entry(6, false, "command `plugin:process|exit` failed: exited"));
  EXPECT_EQ(r.shell.process_calls, (std::vector<std::string>{"exit 3", "exit 0"}));
  EXPECT_EQ(r.send(R"({"signal":"mounted"})", false), nullptr);
  EXPECT_EQ(r.signals, std::vector<std::string>{"mounted"});
}

TEST(Routing, BadPluginCallsAreRejectedBeforeAnyWorkAsOtherCommandsAre) {
  struct Case {
    const char* cmd;
    const char* args;
    std::string error;
  } cases[] = {
      {"plugin:fs|read", "{}", "command plugin:fs|read not found"},
      {"plugin:path", "{}", "command plugin:path not found"},
      {"plugin:", "{}", "command plugin: not found"},
      {"plugin:clipboard|write_text", "{}", "command plugin:clipboard|write_text not found"},
      {"plugin:updater|nope", "{}", "command plugin:updater|nope not found"},
      {"plugin:clipboard|read_text", "[]", "invalid args for command `plugin:clipboard|read_text`: expected an object"},
      {"plugin:dialog|save", "[1]", "invalid args for command `plugin:dialog|save`: expected an object"},
      {"plugin:dialog|save", R"({"defaultPath":5})",
       "invalid args `defaultPath` for command `plugin:dialog|save`: expected a string or null"},
      {"plugin:dialog|save", R"({"title":["a"]})",
       "invalid args `title` for command `plugin:dialog|save`: expected a string or null"},
      {"plugin:dialog|save", R"({"filters":"png"})",
       "invalid args `filters` for command `plugin:dialog|save`: expected a list of {name, extensions} or null"},
      {"plugin:dialog|save", R"({"filters":[3]})",
       "invalid args `filters` for command `plugin:dialog|save`: expected a list of {name, extensions} or null"},
      {"plugin:dialog|save", R"({"filters":[{"extensions":["png"]}]})",
       "invalid args `filters` for command `plugin:dialog|save`: expected a list of {name, extensions} or null"},
      {"plugin:dialog|save", R"({"filters":[{"name":"图片","extensions":"png"}]})",
       "invalid args `filters` for command `plugin:dialog|save`: expected a list of {name, extensions} or null"},
      {"plugin:dialog|save", R"({"filters":[{"name":"图片","extensions":["png",1]}]})",
       "invalid args `filters` for command `plugin:dialog|save`: expected a list of {name, extensions} or null"},
      // the toolkit would offer the path cut at the NUL
      {"plugin:dialog|save", R"({"defaultPath":"/home/m/下载/a.png\u0000.sh"})",
       "打开保存对话框失败: " + std::generic_category().message(EINVAL)},
      {"plugin:process|exit", R"({"code":"3"})",
       "invalid args `code` for command `plugin:process|exit`: expected an integer or null"},
      {"plugin:process|exit", R"({"code":1.5})",
       "invalid args `code` for command `plugin:process|exit`: expected an integer or null"},
      {"plugin:process|exit", R"({"code":4294967296})",
       "invalid args `code` for command `plugin:process|exit`: expected an integer or null"},
      {"plugin:process|exit", R"({"code":-2147483649})",
       "invalid args `code` for command `plugin:process|exit`: expected an integer or null"},
      {"plugin:updater|download_and_install", "{}",
       "missing required key `onEvent` for command `plugin:updater|download_and_install`"},
      {"plugin:updater|download_and_install", R"({"onEvent":"@channel"})",
       "invalid args `onEvent` for command `plugin:updater|download_and_install`: expected a progress channel"},
  };
  for (const auto& c : cases) {
    RoutedShell r;
    const std::string message = R"({"id":7,"cmd":")" + std::string(c.cmd) + R"(","args":)" + c.args + "}";
    EXPECT_EQ(r.send(message), reply_entry(7, false, c.error)) << message;
    EXPECT_FALSE(r.shell.asked) << message;
    EXPECT_TRUE(r.shell.process_calls.empty()) << message;
  }
}

TEST(Routing, SaveDialogStartsABareNameInTheFolderForItsKind) {
  RoutedShell r;
  r.shell.fixed.pictures = path_from_utf8("/home/m/图片");
  r.shell.fixed.videos = path_from_utf8("/home/m/视频");
  // A folder and a name joined by the platform's separator.
  auto in = [](const char* folder, const char* name) {
    return std::string(folder) + static_cast<char>(std::filesystem::path::preferred_separator) + name;
  };
  struct Case {
    const char* args;
    std::string start;  // the default path the dialog was given; "" for none
  } cases[] = {
      {R"({"defaultPath":"封面-1.PNG"})", in("/home/m/图片", "封面-1.PNG")},
      {R"({"defaultPath":"clip.mp4","filters":[{"name":"MP4 视频","extensions":["mp4"]}]})", in("/home/m/视频", "clip.mp4")},
      {R"({"defaultPath":"poster","filters":[{"name":"图片","extensions":["png","jpg"]}]})", in("/home/m/图片", "poster")},
      {R"({"defaultPath":"notes.txt"})", in("/home/m/下载", "notes.txt")},
      {R"({"defaultPath":"a","filters":[{"name":"x","extensions":["png","mp4"]}]})", in("/home/m/下载", "a")},
      {R"({"defaultPath":"/tmp/x.png"})", "/tmp/x.png"},
      {R"({})", ""},
  };
  for (const auto& c : cases) {
    r.shell.asked.reset();
    r.send(std::string(R"({"id":1,"cmd":"plugin:dialog|save","args":)") + c.args + "}");
    ASSERT_TRUE(r.shell.asked) << c.args;
    EXPECT_EQ(r.shell.asked->default_path.value_or(""), c.start) << c.args;
  }
  // a resolver without a Pictures folder starts images in Downloads
  r.shell.fixed.pictures.reset();
  r.send(R"({"id":2,"cmd":"plugin:dialog|save","args":{"defaultPath":"a.webp"}})");
  EXPECT_EQ(r.shell.asked->default_path.value_or(""), in("/home/m/下载", "a.webp"));
}

TEST(Routing, EveryReadableCallIdIsAnswered) {
  // As JSON.stringify writes them: a lone surrogate stays an escape that no UTF-8 text can hold.
  struct Case {
    std::string message;
    Json reply;  // null: no id to answer to
  } cases[] = {
      {R"({"id":5,"cmd":"write_bytes_to_path","args":{"path":"s-\ud83d.bin","bytes":[1]}})",
       reply_entry(5, false, "invalid args for command `write_bytes_to_path`: expected valid Unicode text")},
      {R"({"id":6,"cmd":"download_image_to_downloads","args":{"url":"http://a/b","filename":"你好\ud83d"}})",
       reply_entry(6, false, "invalid args for command `download_image_to_downloads`: expected valid Unicode text")},
      {R"({"id":7,"cmd":"plugin:dialog|save","args":{"title":"\udc00"}})",
       reply_entry(7, false, "invalid args for command `plugin:dialog|save`: expected valid Unicode text")},
      {R"({"id":8,"cmd":"a\"b\ud800","args":{}})", reply_entry(8, false, "invalid message: expected valid Unicode text")},
      {"{\"id\":9,\"cmd\":\"write_bytes_to_path\",\"args\":{\"path\":\"\xff\"}}",
       reply_entry(9, false, "invalid args for command `write_bytes_to_path`: expected valid Unicode text")},
      {R"({"id":10,"cmd":"write_bytes_to_path","args":{"path":"p")",
       reply_entry(10, false, "invalid args for command `write_bytes_to_path`: expected valid Unicode text")},
      {R"({"cmd":"x","id":11,"args":{"p":"\ud83d"}})", nullptr},
      {R"({"id":"12","cmd":"x")", nullptr},
      {R"({"signal":"\ud83d"})", nullptr},
  };
  RoutedShell r;
  for (const auto& c : cases) EXPECT_EQ(r.send(c.message, !c.reply.is_null()), c.reply) << c.message;
  EXPECT_EQ(r.dispatched, 0);
}

TEST(Routing, ClipboardTextIsReadAndClearedThroughTheShell) {
  RoutedShell r;
  auto read = [&r] { return r.send(R"({"id":5,"cmd":"plugin:clipboard|read_text"})"); };
  EXPECT_EQ(read(), reply_entry(5, true, Json(nullptr)));
  r.shell.clipboard_text = "【QEL AI 口令】#Q123456Q#";
  EXPECT_EQ(read(), reply_entry(5, true, Json("【QEL AI 口令】#Q123456Q#")));
  // a text too long to be a share text is not handed to the page
  r.shell.clipboard_text = std::string(64 * 1024 + 1, 'x');
  EXPECT_EQ(read(), reply_entry(5, true, Json(nullptr)));
  EXPECT_EQ(r.send(R"({"id":6,"cmd":"plugin:clipboard|clear"})"), reply_entry(6, true, Json(nullptr)));
  EXPECT_EQ(read(), reply_entry(5, true, Json("")));
}

TEST(Routing, EveryClipboardChangeIsSentOnTheLatestWatchChannel) {
  RoutedShell r;
  ASSERT_TRUE(r.shell.clipboard_changed);
  r.shell.clipboard_changed();  // nobody watches yet
  EXPECT_TRUE(r.out.taken().empty());
  EXPECT_EQ(r.send(R"({"id":3,"cmd":"plugin:clipboard|watch","args":{"onChange":{"__qelChannel":2}}})"),
            reply_entry(3, true, Json(nullptr)));
  r.out.taken();
  r.shell.clipboard_changed();
  r.shell.clipboard_changed();
  EXPECT_EQ(r.out.taken(), (std::vector<Json>{channel_entry(2, Json::object()), channel_entry(2, Json::object())}));
  // a reloaded page watches anew: its channel alone hears of the next copy
  r.send(R"({"id":1,"cmd":"plugin:clipboard|watch","args":{"onChange":{"__qelChannel":7}}})");
  r.out.taken();
  r.shell.clipboard_changed();
  EXPECT_EQ(r.out.taken(), std::vector<Json>{channel_entry(7, Json::object())});
  EXPECT_EQ(r.send(R"({"id":4,"cmd":"plugin:clipboard|watch","args":{}})"),
            reply_entry(4, false, "missing required key `onChange` for command `plugin:clipboard|watch`"));
}

TEST(Routing, AClipboardOwnerThatNeverAnswersGetsNullAfterTheLimit) {
  RoutedShell r;
  r.shell.clipboard_owner_silent = true;
  r.shell.clipboard_text = "#Q123456Q#";
  const auto asked = std::chrono::steady_clock::now();
  PageRouter(r.config).handle(R"({"id":8,"cmd":"plugin:clipboard|read_text"})", r.out);
  EXPECT_TRUE(r.out.wait_for(1, kClipboardReadLimit / 2).empty());
  EXPECT_EQ(r.out.wait_for(1), std::vector<Json>{reply_entry(8, true, Json(nullptr))});
  EXPECT_GE(std::chrono::steady_clock::now() - asked, kClipboardReadLimit);
  // the owner's late answer finds the call settled
  ASSERT_TRUE(r.shell.unanswered_read);
  r.shell.unanswered_read(std::string("#Q123456Q#"));
  EXPECT_EQ(r.out.taken().size(), 1u);
}
