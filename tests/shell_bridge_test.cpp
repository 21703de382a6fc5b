#include <gtest/gtest.h>

#include <cstdlib>

#include "host/shell_plugins.h"
#include "shell/bridge.h"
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
struct Recorder : BridgeOutput {
  std::vector<Json> sent;
  void reply(std::uint64_t id, bool ok, const Json& v) override { sent.push_back(reply_entry(id, ok, v)); }
  void channel_message(std::uint64_t id, const Json& m) override { sent.push_back(channel_entry(id, m)); }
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
// The host's plug-in list over fake primitives, as a second backend would supply them.
struct FakeShell : Shell, FileDialog, ProcessControl, Clipboard {
  FixedPaths fixed;
  std::optional<std::string> clipboard_text;
  std::optional<SaveDialogOptions> asked;
  const PathResolver& paths() const override { return fixed; }
  FileDialog& file_dialog() override { return *this; }
  ProcessControl& process() override { return *this; }
  Clipboard& clipboard() override { return *this; }
  Status run(const ShellConfig&) override { return ok_status(); }
  void save(const SaveDialogOptions& o, std::function<void(std::optional<std::string>)> done) override {
    asked = o;
    done(std::string("/chosen/a.png"));
  }
  void read_text(std::function<void(std::optional<std::string>)> done) override { done(clipboard_text); }
  void clear() override { clipboard_text = ""; }
  [[noreturn]] void restart() override { std::abort(); }
  [[noreturn]] void exit(int) override { std::abort(); }
};

struct RoutedShell {
  FakeShell shell;
  ShellConfig config;
  Recorder out;
  std::vector<std::string> host_calls, signals;
  RoutedShell() {
    shell.fixed.downloads = "/home/m/下载";
    config.plugins = host::shell_plugins(shell);
    config.invoke = [this](const PageCall& call, BridgeOutput& o) {
      host_calls.push_back(call.command);
      o.reply(call.id, true, call.args);
    };
    config.on_signal = [this](const std::string& name) { signals.push_back(name); };
  }
  // The reply the message got, or null when none.
  Json send(const std::string& message) {
    out.sent.clear();
    PageRouter(config).handle(message, out);
    return out.sent.empty() ? Json(nullptr) : out.sent.back();
  }
};
}  // namespace

TEST(Routing, PluginsAndHostCommands) {
  RoutedShell r;
  EXPECT_EQ(r.send(R"({"id":1,"cmd":"plugin:path|download_dir","args":{}})").dump(),
            R"({"id":1,"ok":true,"value":"/home/m/下载"})");
  EXPECT_EQ(r.send(R"({"id":2,"cmd":"plugin:dialog|save","args":{"defaultPath":"/tmp/x.png",)"
                   R"("filters":[{"name":"图片","extensions":["png"]}]}})")
                .dump(),
            R"({"id":2,"ok":true,"value":"/chosen/a.png"})");
  ASSERT_TRUE(r.shell.asked);
  EXPECT_EQ(r.shell.asked->filters.at(0).extensions, std::vector<std::string>{"png"});
  struct Case {
    const char* cmd;
    const char* error;
  } misses[] = {
      {"plugin:clipboard|write_text", "command plugin:clipboard|write_text not found"},
      {"plugin:fs|read", "plugin fs not found"},
      {"plugin:updater|nope", "command plugin:updater|nope not found"},
      {"plugin:path|nope", "command plugin:path|nope not found"},
      {"plugin:path", "command plugin:path| not found"},
      {"plugin:", "plugin  not found"},
  };
  for (const auto& c : misses)
    EXPECT_EQ(r.send(R"({"id":3,"cmd":")" + std::string(c.cmd) + R"("})"), reply_entry(3, false, Json(c.error)))
        << c.cmd;
  EXPECT_EQ(r.send(R"({"id":4,"cmd":"local_agent_status"})"), reply_entry(4, true, Json::object()));
  EXPECT_EQ(r.send(R"({"signal":"mounted"})"), nullptr);
  EXPECT_EQ(r.host_calls, std::vector<std::string>{"local_agent_status"});
  EXPECT_EQ(r.signals, std::vector<std::string>{"mounted"});
}

TEST(Routing, SaveDialogStartsABareNameInTheFolderForItsKind) {
  RoutedShell r;
  r.shell.fixed.pictures = "/home/m/图片";
  r.shell.fixed.videos = "/home/m/视频";
  struct Case {
    const char* args;
    const char* start;  // the default path the dialog was given; "" for none
  } cases[] = {
      {R"({"defaultPath":"封面-1.PNG"})", "/home/m/图片/封面-1.PNG"},
      {R"({"defaultPath":"clip.mp4","filters":[{"name":"MP4 视频","extensions":["mp4"]}]})", "/home/m/视频/clip.mp4"},
      {R"({"defaultPath":"poster","filters":[{"name":"图片","extensions":["png","jpg"]}]})", "/home/m/图片/poster"},
      {R"({"defaultPath":"notes.txt"})", "/home/m/下载/notes.txt"},
      {R"({"defaultPath":"a","filters":[{"name":"x","extensions":["png","mp4"]}]})", "/home/m/下载/a"},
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
  EXPECT_EQ(r.shell.asked->default_path.value_or(""), "/home/m/下载/a.webp");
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
  for (const auto& c : cases) EXPECT_EQ(r.send(c.message), c.reply) << c.message;
  EXPECT_TRUE(r.host_calls.empty());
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
