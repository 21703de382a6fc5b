/*
 * Puts the updater behind two shell commands that share one State. A check stores what the
 * endpoint offered, and an install takes that stored offer rather than anything from the caller,
 * so a successful check has to come first. Download events are passed on to the caller's channel
 * as JSON.
 */
#include "updater/plugin.h"

#include <atomic>
#include <mutex>

namespace qel::updater {
namespace {

constexpr const char* kSystemWide = "当前为系统级安装，无法在应用内更新，请前往下载页下载新版本";

// Shared by the commands, whose calls run concurrently and may outlive one another.
struct State {
  std::shared_ptr<const Updater> updater;
  // Guards only `checked`, and is held just to copy it, never during a transfer.
  std::mutex mutex;
  std::optional<UpdateInfo> checked;  // the last update the endpoint offered
  std::atomic<bool> installing{false};
};

Result<Json> check(State& state) {
  auto found = state.updater->check();
  if (!found) return fail(found.error());
  {
    std::lock_guard lock(state.mutex);
    // Stored even when empty, so an offer since withdrawn can't be installed; a failed check
    // returns earlier and leaves the last offer in place.
    state.checked = *found;
  }
  if (!*found) return Json(nullptr);
  const auto& update = **found;
  Json answer = {{"version", update.version},
                 {"currentVersion", state.updater->settings().current_version},
                 {"body", update.notes},
                 {"date", update.date},
                 {"installable", state.updater->can_install()}};
  if (!state.updater->can_install()) answer["reason"] = kSystemWide;
  return answer;
}

Result<Json> install(State& state, const ChannelPtr& channel) {
  std::optional<UpdateInfo> update;
  {
    std::lock_guard lock(state.mutex);
    // A copy, so a check running meanwhile can't change the update being downloaded.
    update = state.checked;
  }
  if (!update) return fail("未检测到可安装的更新包");
  DownloadEvents events;
  events.started = [&](std::optional<std::uint64_t> length) {
    channel->send({{"event", "Started"}, {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
  };
  events.progress = [&](std::size_t chunk) { channel->send({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}}); };
  events.finished = [&] { channel->send({{"event", "Finished"}}); };
  auto installed = state.updater->download_and_install(*update, events);
  if (!installed) return fail(installed.error());
  return Json(nullptr);
}

}  // namespace

void register_updater_plugin(shell::CommandRegistry& registry, std::shared_ptr<const Updater> updater) {
  // Both handlers hold this pointer, which keeps the state alive as long as either exists.
  auto state = std::make_shared<State>();
  state->updater = std::move(updater);
  using shell::ArgType;
  using shell::RunMode;
  registry.add({"plugin:updater|check", RunMode::Async, {}, [state](const shell::Args&) { return check(*state); }});
  registry.add({"plugin:updater|download_and_install", RunMode::Async, {{"onEvent", ArgType::Channel}},
                [state](const shell::Args& a) -> Result<Json> {
                  // A second call finds true and leaves before Done exists, so it can't clear the
                  // flag of the install under way.
                  if (state->installing.exchange(true)) return fail("更新正在进行中");
                  struct Done {
                    State& state;
                    // Runs on every way out, exceptions included; otherwise one failed install
                    // would block all later ones.
                    ~Done() { state.installing = false; }
                  } done{*state};
                  return install(*state, a.channel("onEvent"));
                }});
}

}  // namespace qel::updater
