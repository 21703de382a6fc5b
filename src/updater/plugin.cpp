#include "updater/plugin.h"

#include <atomic>
#include <mutex>

#include "common/tasks.h"
#include "shell/bridge.h"

namespace qel::updater {
namespace {

constexpr const char* kSystemWide = "当前为系统级安装，无法在应用内更新，请前往下载页下载新版本";

class UpdaterPlugin : public shell::Plugin {
 public:
  explicit UpdaterPlugin(std::shared_ptr<const Updater> updater) : state_(std::make_shared<State>()) {
    state_->updater = std::move(updater);
  }
  std::string name() const override { return "updater"; }

  void invoke(const std::string& command, const Json& args, shell::BridgeOutput& out,
              std::uint64_t call_id) override {
    if (command == "check") {
      background_tasks().spawn([state = state_, &out, call_id] { check(*state, out, call_id); });
    } else if (command == "download_and_install") {
      static const Json kNone;
      // A reference, not a copy: the page chooses how deep the value nests.
      const Json& on_event = args.contains("onEvent") ? args["onEvent"] : kNone;
      auto channel = shell::page_channel(out, on_event);
      if (state_->installing.exchange(true)) {
        out.reply(call_id, false, "更新正在进行中");
        return;
      }
      background_tasks().spawn([state = state_, &out, call_id, channel] {
        install(*state, out, call_id, channel);
        state->installing = false;
      });
    } else {
      out.reply(call_id, false, "command plugin:updater|" + command + " not found");
    }
  }

 private:
  // Shared with the threads, which may outlive a call.
  struct State {
    std::shared_ptr<const Updater> updater;
    std::mutex mutex;
    std::optional<UpdateInfo> checked;  // the last update the endpoint offered
    std::atomic<bool> installing{false};
  };

  static void check(State& state, shell::BridgeOutput& out, std::uint64_t call_id) {
    auto found = state.updater->check();
    if (!found) {
      out.reply(call_id, false, found.error());
      return;
    }
    {
      std::lock_guard lock(state.mutex);
      state.checked = *found;
    }
    if (!*found) {
      out.reply(call_id, true, nullptr);
      return;
    }
    const auto& update = **found;
    Json answer = {{"version", update.version},
                   {"currentVersion", state.updater->settings().current_version},
                   {"body", update.notes},
                   {"date", update.date},
                   {"installable", state.updater->can_install()}};
    if (!state.updater->can_install()) answer["reason"] = kSystemWide;
    out.reply(call_id, true, answer);
  }

  static void install(State& state, shell::BridgeOutput& out, std::uint64_t call_id, const ChannelPtr& channel) {
    std::optional<UpdateInfo> update;
    {
      std::lock_guard lock(state.mutex);
      update = state.checked;
    }
    if (!update) {
      out.reply(call_id, false, "未检测到可安装的更新包");
      return;
    }
    auto send = [&channel](Json message) {
      if (channel) channel->send(message);
    };
    DownloadEvents events;
    events.started = [&](std::optional<std::uint64_t> length) {
      send({{"event", "Started"}, {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
    };
    events.progress = [&](std::size_t chunk) { send({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}}); };
    events.finished = [&] { send({{"event", "Finished"}}); };
    auto installed = state.updater->download_and_install(*update, events);
    if (installed) {
      out.reply(call_id, true, nullptr);
    } else {
      out.reply(call_id, false, installed.error());
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<shell::Plugin> make_updater_plugin(std::shared_ptr<const Updater> updater) {
  return std::make_unique<UpdaterPlugin>(std::move(updater));
}

std::filesystem::path running_executable() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

}  // namespace qel::updater
