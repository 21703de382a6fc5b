// Simultaneous downloads through the host's own dispatcher, as the page starts
// them: each download_image_to_path call runs as an async command with its
// own channel. Prints the wall time of the batch run one after another and
// all at once.
//
// usage: bench_download BASE_URL OUTDIR COUNT [QUERY]
//   fetches BASE_URL/fNN.bin[QUERY] for NN = 00 … COUNT-1 into OUTDIR/fNN.bin
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "common/tasks.h"
#include "host/commands.h"
#include "shell/dispatcher.h"

using namespace qel;

namespace {

// One object takes the messages of a whole batch, so its count is the batch's total. The content
// is ignored. The counter is atomic because downloads that run at the same time may send at the
// same time.
class CountingChannel : public ProgressChannel {
 public:
  void send(const Json&) override { ++messages; }
  std::atomic<long> messages{0};
};

struct Batch {
  double seconds = 0;
  long messages = 0;
  int failed = 0;
};

Batch run(shell::Dispatcher& dispatcher, const std::string& base, const std::string& out, int count,
          const std::string& query, bool at_once) {
  auto channel = std::make_shared<CountingChannel>();
  std::mutex m;
  std::condition_variable cv;
  int pending = 0;
  Batch b;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.bin", i);
    Json args = {{"url", base + "/" + name + query}, {"savePath", out + "/" + name}, {"onProgress", "@c"}};
    {
      // Counted before invoke, so a reply that arrives before invoke returns never takes pending
      // below zero. The block ends the lock first, since the reply callback takes the same mutex.
      std::lock_guard lock(m);
      ++pending;
    }
    auto status = dispatcher.invoke(
        "download_image_to_path", args, [&](const Json&) -> ChannelPtr { return channel; },
        [&](Result<Json> r) {
          std::lock_guard lock(m);
          if (!r) {
            std::fprintf(stderr, "%s\n", r.error().c_str());
            ++b.failed;
          }
          --pending;
          // Notified with the mutex still held: the waiter can't leave run, and so destroy cv,
          // before this call is done.
          cv.notify_all();
        });
    if (!status) {
      std::fprintf(stderr, "%s\n", status.error().c_str());
      return {0, 0, count};
    }
    // One by one, pending goes 0, 1, 0 for each file, so the next download starts only after the
    // last one's reply.
    if (!at_once) {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return pending == 0; });
    }
  }
  std::unique_lock lock(m);
  // The callbacks hold m, cv, pending and b by reference, so this wait also keeps those locals in
  // place until the last reply. One by one, it returns at once.
  cv.wait(lock, [&] { return pending == 0; });
  b.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  b.messages = channel->messages;
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: bench_download BASE_URL OUTDIR COUNT [QUERY]\n");
    return 2;
  }
  std::string base = argv[1], out = argv[2], query = argc == 5 ? argv[4] : "";
  int count = std::stoi(argv[3]);

  shell::FixedPaths paths;
  local_agent::LocalAgentService agent(local_agent::kServicePort);
  host::HostContext context{paths, agent};
  shell::CommandRegistry registry;
  host::register_native_commands(registry, context);
  SerialExecutor command_thread;
  shell::Dispatcher dispatcher(registry, command_thread, background_tasks());

  // Both passes fetch the same URLs into the same paths, the sequential one first, so the second
  // may gain from caches that the first filled.
  for (bool at_once : {false, true}) {
    Batch b = run(dispatcher, base, out, count, query, at_once);
    std::printf("%-13s %d files  %.2f s  %ld messages  %d failed\n", at_once ? "all at once" : "one by one", count,
                b.seconds, b.messages, b.failed);
  }
  // Lets background work finish before the dispatcher, registry and agent on this stack are
  // destroyed.
  background_tasks().wait_idle();
  return 0;
}
