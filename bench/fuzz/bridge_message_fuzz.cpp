// libFuzzer target for the page's messages, as the router receives them from the web view:
// any text (invalid UTF-8, lone surrogate escapes, deep nesting, wrong types) is either dropped,
// when it names no call id, or answered exactly once, and the script that carries the answers to
// the page is valid UTF-8. Every call is bound against the real command table; the host's own
// commands stop there (their work is not run), plug-in calls reach the plug-ins over fake shell primitives.
#include <map>
#include <mutex>
#include <string>

#include "check.h"
#include "common/tasks.h"
#include "common/text.h"
#include "host/commands.h"
#include "host/shell_plugins.h"
#include "local_agent/state.h"
#include "shell/bridge.h"
#include "shell/dispatcher.h"
#include "shell/router.h"

namespace {

using namespace qel;

// Replies arrive from the async commands' threads too.
struct Output : shell::BridgeOutput {
  std::mutex mutex;
  shell::OutboundQueue queue;
  std::map<std::uint64_t, int> replies;
  void reply(std::uint64_t id, bool ok, const Json& value) override {
    std::lock_guard lock(mutex);
    ++replies[id];
    queue.push(shell::reply_entry(id, ok, value));
  }
  void channel_message(std::uint64_t id, const Json& message) override {
    queue.push(shell::channel_entry(id, message));
  }
};

// "plugin:process|exit" and "restart" end the process; here they throw instead, and the
// dispatcher answers that like any failed command.
struct Exited {};

struct FakeShell : shell::Shell, shell::FileDialog, shell::ProcessControl, shell::Clipboard {
  shell::FixedPaths fixed;
  const shell::PathResolver& paths() const override { return fixed; }
  FileDialog& file_dialog() override { return *this; }
  ProcessControl& process() override { return *this; }
  Clipboard& clipboard() override { return *this; }
  void read_text(std::function<void(std::optional<std::string>)> done) override { done(std::string("#Q123456Q#")); }
  void clear() override {}
  Status run(const shell::ShellConfig&) override { return ok_status(); }
  void save(const shell::SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) override {
    done(options.default_path);
  }
  [[noreturn]] void restart() override { throw Exited{}; }
  [[noreturn]] void exit(int) override { throw Exited{}; }
};

struct Host {
  FakeShell shell;
  local_agent::LocalAgentService agent{8020};
  shell::CommandRegistry registry;
  SerialExecutor command_thread;
  shell::Dispatcher dispatcher{registry, command_thread, background_tasks()};
  shell::ShellConfig config;

  Host() {
    shell.fixed.downloads = "/nonexistent/Downloads";
    host::HostContext context{shell.fixed, agent};
    host::register_shell_plugins(registry, shell);
    host::register_native_commands(registry, context);
    config.invoke = [this](const shell::PageCall& call, shell::BridgeOutput& out) {
      const shell::CommandDef* def = registry.find(call.command);
      if (!def || call.command.starts_with("plugin:")) return dispatcher.answer(call, out);
      auto channels = [&out](const Json& v) { return shell::page_channel(out, v); };
      auto bound = registry.bind(*def, call.args, channels);
      if (bound) {
        // What a progress message would carry back: the channel must be usable.
        for (const auto& spec : def->args)
          if (spec.type == shell::ArgType::Channel) bound->channel(spec.key)->send(Json{{"stage", "starting"}});
        out.reply(call.id, true, Json(call.command));
      } else {
        out.reply(call.id, false, Json(bound.error()));
      }
    };
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Host* host = new Host();
  const std::string text(reinterpret_cast<const char*>(data), size);
  Output out;
  shell::PageRouter(host->config).handle(text, out);
  background_tasks().wait_idle();  // the updater answers from its own thread

  auto parsed = shell::parse_page_message(text);
  std::optional<std::uint64_t> id;
  if (parsed) {
    if (auto* call = std::get_if<shell::PageCall>(&*parsed)) id = call->id;
    if (auto* call = std::get_if<shell::UnreadableCall>(&*parsed)) id = call->id;
  }
  if (id) {
    check(out.replies.size() == 1 && out.replies.begin()->first == *id && out.replies.begin()->second == 1,
          "a call is answered exactly once, under its id");
  } else {
    check(out.replies.empty(), "a message without a call is not answered");
  }
  check(is_valid_utf8(out.queue.take_script()), "the delivery script is valid UTF-8");
  return 0;
}
