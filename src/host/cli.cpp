/*
 * Runs one command from the command line and reports it as lines on stdout. run_invoke parses the
 * arguments, hands the call to a dispatcher and blocks on a promise until the reply arrives, while
 * StdoutChannel prints progress from whichever thread sends it. All output goes through
 * print_line, whose lock keeps lines whole.
 */
#include "host/cli.h"

#include <cstdio>
#include <future>
#include <mutex>

#include "common/tasks.h"
#include "shell/bridge.h"
#include "shell/dispatcher.h"

namespace qel::host {
namespace {

std::mutex g_out_mutex;

void print_line(const std::string& line) {
  std::lock_guard lock(g_out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Without indentation, line breaks inside strings are escaped, so a message stays on one line.
// Invalid UTF-8 is replaced instead of throwing.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

class StdoutChannel : public ProgressChannel {
 public:
  void send(const Json& message) override { print_line("progress " + dump(message)); }
};

}  // namespace

int run_invoke(const shell::CommandRegistry& registry, const std::string& name, const std::optional<std::string>& json_args) {
  Json args = Json::object();
  if (json_args) {
    try {
      args = Json::parse(*json_args);
    } catch (const Json::parse_error& e) {
      // Text that is not Unicode (a lone surrogate, bytes that are not UTF-8) gets the window's answer.
      const std::string what = e.what();
      if (what.find("surrogate") != std::string::npos || what.find("UTF-8") != std::string::npos) {
        print_line("error " + dump(Json(shell::unreadable_call_text(name))));
        return 2;
      }
      // Null is not an object, so other malformed text falls into the check below and exits with
      // 2.
      args = Json();
    }
    if (!args.is_object()) {
      print_line("error " + dump(Json("arguments must be one JSON object")));
      return 2;
    }
  }
  auto channel = std::make_shared<StdoutChannel>();
  shell::ChannelResolver channels = [channel](const Json& v) -> ChannelPtr {
    return v.is_string() && v.get<std::string>() == "@channel" ? channel : nullptr;
  };
  SerialExecutor command_thread;
  shell::Dispatcher dispatcher(registry, command_thread, background_tasks());
  std::promise<Result<Json>> done;
  // The callback holds done by reference; the wait below keeps it alive until the reply comes.
  auto status = dispatcher.invoke(name, args, channels, [&done](Result<Json> r) { done.set_value(std::move(r)); });
  if (!status) {
    print_line("error " + dump(Json(status.error())));
    return 2;
  }
  Result<Json> result = done.get_future().get();
  int code = 0;
  if (result) {
    print_line("ok " + dump(*result));
  } else {
    print_line("error " + dump(Json(result.error())));
    code = 1;
  }
  // Work the command left running (a model download) finishes before the process ends.
  background_tasks().wait_idle();
  // The result line is already out by now, so leftover work delays only the exit.
  return code;
}

}  // namespace qel::host
