#include <gtest/gtest.h>

#include "shell/bridge.h"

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
