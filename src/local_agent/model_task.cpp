#include "local_agent/model_task.h"

#include <chrono>

#include "common/tasks.h"
#include "local_agent/lifecycle.h"
#include "local_agent/models.h"
#include "local_agent/runtime_log.h"

namespace qel::local_agent {

namespace fs = std::filesystem;

namespace {

void start_after_download(LocalAgentService& state, const std::string& python, const fs::path& root,
                          const fs::path& data_dir) {
  {
    auto slots = state.lock();
    // A service that came up meanwhile (a start from the page) is left alone.
    if (!slots || still_running(slots->service)) return;
  }
  auto spawned = spawn_service_process(state, python, root, data_dir, state.port());
  if (!spawned) {
    append_runtime_log(data_dir, "ERROR", spawned.error());
    return;
  }
  // A failed wait has already logged itself with the service log's tail.
  (void)wait_until_ready(state, data_dir, state.port(), std::chrono::seconds(300));
}

}  // namespace

void spawn_model_task(LocalAgentService& state, std::string python, fs::path root, fs::path data_dir,
                      bool start_afterwards) {
  if (!state.begin_model_task()) return;
  std::uint64_t mark = 0;
  if (auto slots = state.lock()) mark = slots->stops;
  // Without the lock the task cannot tell, and takes itself for stopped.
  auto stopped = [&state, mark] {
    auto slots = state.lock();
    return !slots || slots->stops != mark;
  };
  // Tracked so that the headless runner waits for the download before it exits.
  background_tasks().spawn([&state, python = std::move(python), root = std::move(root),
                            data_dir = std::move(data_dir), start_afterwards, mark, stopped] {
    append_runtime_log(data_dir, "INFO", "后台任务：检查并下载口播模型");
    auto ready = ensure_models(state, python, root, data_dir, mark);
    if (ready && stopped()) ready = fail("模型下载已被取消");
    if (!ready) {
      append_runtime_log(data_dir, "ERROR", "模型准备失败: " + ready.error());
    } else if (start_afterwards) {
      start_after_download(state, python, root, data_dir);
    } else {
      append_runtime_log(data_dir, "INFO", "本地口播模型安装完成，未启动服务");
    }
    // After a stop the flag is no longer this task's: a newer task may hold it.
    if (!stopped()) state.end_model_task();
  });
}

}  // namespace qel::local_agent
