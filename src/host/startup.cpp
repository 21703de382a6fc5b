/*
 * Assembles the window's configuration and runs the desktop application to its end. run_desktop
 * builds the config on a large-stack thread, creates the shell, fills one command registry, and
 * gives the shell callbacks for assets, page calls and, when asked for, test or timing hooks.
 * Those callbacks reach objects on run_desktop's own stack frame, which stays in place while the
 * shell runs. Failures reported by these steps go to fatal, and a normal close ends the process
 * directly.
 */
#include "host/startup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <optional>

#include "common/app_identity.h"
#include "common/tasks.h"
#include "host/build_settings.h"
#include "host/commands.h"
#include "host/shell_plugins.h"
#include "shell/dispatcher.h"
#include "shell/plugins.h"

namespace qel::host {
namespace {

// Flushes by hand because std::abort need not flush streams, and it runs no destructors.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace

HostConfig build_config() {
  HostConfig c;
  c.window.label = "main";
  c.window.title = kWindowTitle;
  c.window.width = 1400;
  c.window.height = 900;
  c.window.min_width = 1100;
  c.window.min_height = 720;
  c.window.centered = true;
  // A development build loads its page from the dev server and allows that origin beside the app's
  // own. Otherwise the page comes from the embedded assets and only the app origin is allowed.
  if (kDevServerBuild) {
    c.start_url = kDevServerUrl;
    c.allowed_origins = {kAppOrigin, "http://127.0.0.1:1420"};
  } else {
    c.start_url = std::string(kAppOrigin) + "/index.html";
    c.allowed_origins = {kAppOrigin};
  }
  c.assets = std::make_shared<const AssetTable>(embedded_assets());
  return c;
}

// An exception must not leave the thread's entry function, so it is stored in the job and rethrown
// here after the wait. The job can sit on this stack because the caller does not go on until the
// thread is done.
void run_on_large_stack(const std::function<void()>& work) {
  struct Job {
    const std::function<void()>* work;
    std::exception_ptr error;
  } job{&work, nullptr};
  // 8u << 20 is 8 * 1,048,576 = 8,388,608 bytes, or 8 MiB.
  bool ran = run_on_thread_with_stack(
      8u << 20,
      [](void* p) {
        auto* j = static_cast<Job*>(p);
        try {
          (*j->work)();
        } catch (...) {
          j->error = std::current_exception();
        }
      },
      &job);
  if (!ran) fatal("unable to create thread with 8MiB stack");
  if (job.error) {
    try {
      std::rethrow_exception(job.error);
    } catch (const std::exception& e) {
      fatal(std::string("failed to assemble the configuration: ") + e.what());
    } catch (...) {
      fatal("failed to assemble the configuration");
    }
  }
}

// Does not return normally: it ends in std::_Exit or, through fatal, in std::abort.
int run_desktop(int argc, char** argv, bool allow_automation) {
  auto started = std::chrono::steady_clock::now();
  HostConfig config;
  run_on_large_stack([&] { config = build_config(); });

  auto created = shell::create_shell(argc, argv);
  if (!created) fatal("error while running desktop application: " + created.error());
  auto shell = std::move(created.value());
  // Tests of the real window answer the save dialog through a setting, never outside automation.
  std::optional<shell::FixedSaveDialog> test_dialog;
  // Needs the automation flag and a non-empty value; otherwise the null pointer passed below
  // selects the shell's own dialog.
  if (const char* path = std::getenv("QEL_TEST_SAVE_PATH"); allow_automation && path && *path) test_dialog.emplace(path);

  local_agent::LocalAgentService agent(local_agent::kServicePort);
  HostContext context{shell->paths(), agent};
  // One table for every call of the page: the plug-ins' commands and the host's own.
  shell::CommandRegistry registry;
  register_shell_plugins(registry, *shell, test_dialog ? &*test_dialog : nullptr);
  register_native_commands(registry, context);
  SerialExecutor command_thread;
  shell::Dispatcher dispatcher(registry, command_thread, background_tasks());

  shell::ShellConfig sc;
  sc.app_id = kIdentifier;
  sc.window = config.window;
  sc.start_url = config.start_url;
  sc.allowed_origins = config.allowed_origins;
  sc.allow_automation = allow_automation;
  // The links they open leave for a file instead of the browser, again only under automation.
  if (const char* log = std::getenv("QEL_TEST_LINK_LOG"); allow_automation && log && *log) {
    // The path is copied into the callback, and the file is reopened in append mode for each link,
    // so earlier lines stay.
    sc.open_outside = [log = std::string(log)](const std::string& url) {
      std::ofstream(log, std::ios::app) << url << '\n';
    };
  }
  // Holding the shared pointer keeps the table alive independently of config. The 404 covers a
  // missing index.html and also data that fails to decompress.
  sc.assets = [assets = config.assets](const std::string& path) {
    shell::AssetReply reply;
    if (auto served = assets->serve(path)) {
      reply.mime = std::move(served->mime);
      reply.body = std::move(served->body);
    } else {
      reply.status = 404;
      reply.mime = "text/plain;charset=utf-8";
      reply.body = "front end missing from this build";
    }
    return reply;
  };
  sc.invoke = [&dispatcher](const shell::PageCall& call, shell::BridgeOutput& out) { dispatcher.answer(call, out); };
  // Start-up measurement for bench/startup: time from launch to the page's first mount.
  if (const char* probe = std::getenv("QEL_STARTUP_PROBE"); probe && *probe) {
    // With the value "exit" the process stops right after the first measurement; other non-empty
    // values only print it.
    sc.on_signal = [started, exit_after = std::string(probe) == "exit"](const std::string& name) {
      if (name != "mounted") return;
      auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      std::fprintf(stderr, "qelai: mounted after %.1f ms\n", ms);
      std::fflush(stderr);
      if (exit_after) std::_Exit(0);
    };
  }

  auto status = shell->run(sc);
  if (!status) fatal("error while running desktop application: " + status.error());
  // Children and transfers are not waited for: closing the window ends the process.
  std::fflush(nullptr);
  // std::_Exit skips destructors, so the command thread is not joined, and it does not flush C
  // streams, hence the flush just before.
  std::_Exit(0);
}

}  // namespace qel::host
