// One full manifest check of a generated model set: exits 0 when it passes, prints its wall time.
#include <chrono>
#include <cstdio>

#include "local_agent/models.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_verify PROJECT_DIR DATA_DIR\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  bool ok = qel::local_agent::verify_models(argv[1], argv[2], true);
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s %.1f ms\n", ok ? "pass" : "fail", ms);
  return ok ? 0 : 1;
}
