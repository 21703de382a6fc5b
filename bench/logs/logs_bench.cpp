// Time and peak memory of `local_agent_logs` on a large runtime log.
// usage: bench_local_agent_logs [DIR] [MIB] [RUNS]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "local_agent/layout.h"
#include "local_agent/runtime_log.h"
#include "shell/paths.h"

namespace fs = std::filesystem;
using namespace qel;
using Clock = std::chrono::steady_clock;

namespace {

// Linux gives ru_maxrss in KiB, hence the division. It is a high-water mark that never falls, so
// two readings show only how far the peak rose between them.
long peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Lines shaped like the host's own (time, level, tagged downloader output), of varying length.
void generate(const fs::path& file, std::uintmax_t bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  std::string chunk;
  std::uintmax_t written = 0;
  // Only flushed chunks count towards written, so the file ends at the first chunk boundary at or
  // past the wanted size, slightly over it.
  for (std::uint64_t i = 0; written < bytes; ++i) {
    char line[128];
    // The added 10 keeps each time part at two digits and in range: i = 100 gives [12:10:12], then
    // three # and 100%.
    std::snprintf(line, sizeof line, "[%02d:%02d:%02d] [INFO] [download] 正在下载 models/Wav2Lip/checkpoints/part-%llu.bin ",
                  static_cast<int>(10 + i % 14), static_cast<int>(10 + i % 50), static_cast<int>(10 + i % 49),
                  static_cast<unsigned long long>(i));
    chunk.append(line).append(i % 97, '#').append(" ").append(std::to_string(i % 101)).append("%\n");
    if (chunk.size() >= (1u << 20)) {
      out << chunk;
      written += chunk.size();
      chunk.clear();
    }
  }
  out << chunk;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? argv[1] : "bench/out/logs";
  // MiB to bytes: the default 1024 becomes 1 GiB.
  const std::uintmax_t bytes = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024) << 20;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  fs::create_directories(dir);
  const fs::path runtime_log = dir / local_agent::kRuntimeLogName;
  std::error_code ec;
  const auto present = fs::file_size(runtime_log, ec);
  // A log that is already large enough is reused, even if it is larger than asked for; the result
  // line therefore prints the real size.
  if (ec || present < bytes) {
    std::printf("writing a %ju MiB runtime log to %s\n", bytes >> 20, runtime_log.c_str());
    generate(runtime_log, bytes);
    std::ofstream(dir / local_agent::kServiceLogName) << "listening\n  \nloading models\n";
  }
  // Hands DIR to the reader, whose only argument is the paths object. It must be set before the
  // first read; the 1 replaces a value inherited from the environment.
  setenv(local_agent::kDataDirVar, dir.c_str(), 1);
  shell::FixedPaths paths;

  // Read after any generating, so the memory used to write the log is already in this baseline.
  const long rss_before = peak_rss_mib();
  Json result = local_agent::read_local_agent_logs(paths);  // warm the page cache
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    result = local_agent::read_local_agent_logs(paths);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  const auto& lines = result["lines"];
  // With 5 runs this is index 2, the true middle; with 4 it is also index 2, the upper of the two
  // middle values.
  std::printf("log %ju MiB: median %.2f ms, min %.2f, max %.2f (%d runs)\n", fs::file_size(runtime_log) >> 20,
              ms[ms.size() / 2], ms.front(), ms.back(), runs);
  // Printed before the dump below, so the text built for the digest doesn't add to the reported
  // peak.
  std::printf("peak resident memory %ld MiB (%ld MiB before the first read)\n", peak_rss_mib(), rss_before);
  // Equal digests from two builds with the same standard library, over the same logs, suggest that
  // the output didn't change.
  std::printf("%zu lines; result digest %016zx\n", lines.size(), std::hash<std::string>{}(result.dump()));
  std::printf("last line: %s\n", lines.empty() ? "" : lines.back().get<std::string>().c_str());
  return 0;
}
