#include <gtest/gtest.h>

#include <future>

#include "common/tasks.h"
#include "host/commands.h"
#include "shell/dispatcher.h"

using namespace qel;
using namespace qel::shell;
using qel::host::HostContext;

namespace {

class NullChannel : public ProgressChannel {
 public:
  void send(const Json&) override {}
};

struct Host {
  shell::FixedPaths paths;
  local_agent::LocalAgentService agent{0};
  HostContext context{paths, agent};
  CommandRegistry registry;
  SerialExecutor thread;
  Dispatcher dispatcher{registry, thread, background_tasks()};
  bool started = false;
  Host() {
    host::register_native_commands(registry, context);
    registry.add({"probe", RunMode::Async,
                  {{"url", ArgType::Text}, {"filename", ArgType::OptionalText}, {"onProgress", ArgType::Channel}},
                  [this](const Args& a) -> Result<Json> {
                    started = true;
                    return Json(a.optional_text("filename").value_or("<none>"));
                  }});
  }
  ChannelResolver channels = [](const Json& v) -> ChannelPtr {
    return v == "@channel" ? std::make_shared<NullChannel>() : nullptr;
  };
  Result<Json> call(const std::string& name, const Json& args) {
    std::promise<Result<Json>> p;
    auto status = dispatcher.invoke(name, args, channels, [&](Result<Json> r) { p.set_value(std::move(r)); });
    if (!status) return fail("rejected: " + status.error());
    return p.get_future().get();
  }
};

}  // namespace

TEST(Dispatch, RejectsBadCallsBeforeAnyWork) {
  struct Case {
    const char* name;
    Json args;
    const char* error;
  } cases[] = {
      {"no_such_command", Json::object(), "command no_such_command not found"},
      {"Write_Bytes_To_Path", {{"path", "/tmp/x"}, {"bytes", Json::array()}}, "command Write_Bytes_To_Path not found"},
      {"write_bytes_to_path", {{"bytes", Json::array()}}, "missing required key `path` for command `write_bytes_to_path`"},
      {"write_bytes_to_path", {{"path", nullptr}, {"bytes", Json::array()}},
       "missing required key `path` for command `write_bytes_to_path`"},
      {"write_bytes_to_path", {{"path", 7}, {"bytes", Json::array()}},
       "invalid args `path` for command `write_bytes_to_path`: expected a string"},
      {"write_bytes_to_path", {{"path", "/tmp/x"}, {"bytes", "AAEC"}},
       "invalid args `bytes` for command `write_bytes_to_path`: expected a list of integers 0 to 255"},
      {"write_bytes_to_path", {{"path", "/tmp/x"}, {"bytes", {0, 256}}},
       "invalid args `bytes` for command `write_bytes_to_path`: expected a list of integers 0 to 255"},
      {"write_bytes_to_path", {{"path", "/tmp/x"}, {"bytes", {-1}}},
       "invalid args `bytes` for command `write_bytes_to_path`: expected a list of integers 0 to 255"},
      {"write_bytes_to_path", {{"path", "/tmp/x"}, {"bytes", {1.5}}},
       "invalid args `bytes` for command `write_bytes_to_path`: expected a list of integers 0 to 255"},
      {"probe", {{"url", "u"}, {"onProgress", "not a channel"}},
       "invalid args `onProgress` for command `probe`: expected a progress channel"},
      {"probe", {{"url", "u"}, {"filename", 3}, {"onProgress", "@channel"}},
       "invalid args `filename` for command `probe`: expected a string or null"},
      {"probe", Json::array(), "invalid args for command `probe`: expected an object"},
  };
  for (const auto& c : cases) {
    Host host;
    auto r = host.call(c.name, c.args);
    ASSERT_FALSE(r) << c.name << " " << c.args.dump();
    EXPECT_EQ(r.error(), std::string("rejected: ") + c.error) << c.args.dump();
    EXPECT_FALSE(host.started);
  }
}

TEST(Dispatch, AHandlerThatThrowsIsAnsweredWithItsText) {
  Host host;
  host.registry.add({"throws", RunMode::Inline, {{"what", ArgType::Text}}, [](const Args& a) -> Result<Json> {
                       if (a.text("what") == "json") return Json(Json::parse("{"));
                       throw 42;
                     }});
  auto parse = host.call("throws", {{"what", "json"}});
  ASSERT_FALSE(parse);
  EXPECT_EQ(parse.error().rfind("command `throws` failed: ", 0), 0u) << parse.error();
  auto other = host.call("throws", {{"what", "int"}});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "command `throws` failed");
  // the command thread lives on
  EXPECT_TRUE(host.call("probe", {{"url", "x"}, {"onProgress", "@channel"}}));
}

TEST(Dispatch, OptionalTextMayBeMissingNullOrText) {
  Host host;
  EXPECT_EQ(*host.call("probe", {{"url", "u"}, {"onProgress", "@channel"}}), "<none>");
  EXPECT_EQ(*host.call("probe", {{"url", "u"}, {"filename", nullptr}, {"onProgress", "@channel"}}), "<none>");
  EXPECT_EQ(*host.call("probe", {{"url", "u"}, {"filename", "a.png"}, {"onProgress", "@channel"}}), "a.png");
}

TEST(Dispatch, InlineCommandsRunOneAtATimeInCallOrder) {
  CommandRegistry registry;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  registry.add({"step", RunMode::Inline, {{"n", ArgType::Text}}, [&](const Args& a) -> Result<Json> {
                  if (running.fetch_add(1) != 0) overlapped = true;
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
                  order.push_back(std::stoi(a.text("n")));
                  running.fetch_sub(1);
                  return Json(nullptr);
                }});
  SerialExecutor thread;
  Dispatcher dispatcher(registry, thread, background_tasks());
  std::vector<std::promise<void>> done(20);
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(dispatcher.invoke("step", {{"n", std::to_string(i)}}, nullptr,
                                  [&, i](Result<Json>) { done[i].set_value(); }));
  for (auto& d : done) d.get_future().wait();
  EXPECT_FALSE(overlapped);
  std::vector<int> expected(20);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order, expected);
}

TEST(Dispatch, AsyncCommandsOverlap) {
  CommandRegistry registry;
  std::promise<void> first_may_finish;
  auto gate = first_may_finish.get_future().share();
  registry.add({"wait", RunMode::Async, {}, [gate](const Args&) -> Result<Json> {
                  gate.wait();
                  return Json("waited");
                }});
  registry.add({"release", RunMode::Async, {}, [&](const Args&) -> Result<Json> {
                  first_may_finish.set_value();
                  return Json("released");
                }});
  SerialExecutor thread;
  Dispatcher dispatcher(registry, thread, background_tasks());
  std::promise<std::string> a, b;
  ASSERT_TRUE(dispatcher.invoke("wait", Json::object(), nullptr, [&](Result<Json> r) { a.set_value(*r); }));
  ASSERT_TRUE(dispatcher.invoke("release", Json::object(), nullptr, [&](Result<Json> r) { b.set_value(*r); }));
  EXPECT_EQ(b.get_future().get(), "released");
  EXPECT_EQ(a.get_future().get(), "waited");
}
