// Downloads one package through the self-updater (download, signature check, install into a
// scratch installation): bench/updater/run.py drives it and reads its peak memory.
// usage: bench_update_download PUBLIC_KEY_FILE SIGNATURE_FILE URL [CAP_BYTES]
// Prints the outcome (the error text, or "installed") and the wall time in ms.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "updater/updater.h"

namespace {
std::string read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

int main(int argc, char** argv) {
  using namespace qel::updater;
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: bench_update_download PUBLIC_KEY_FILE SIGNATURE_FILE URL [CAP_BYTES]\n");
    return 2;
  }
  char scratch[] = "/tmp/qel-bench-install-XXXXXX";
  if (!::mkdtemp(scratch)) return 1;
  UpdaterSettings settings;
  settings.public_key = read(argv[1]);
  settings.current_version = "1.1.0";
  settings.executable = std::filesystem::path(scratch) / "qelai";
  if (argc == 5) settings.max_package_bytes = std::stoull(argv[4]);
  UpdateInfo update;
  update.version = "1.2.0";
  update.url = argv[3];
  update.signature = read(argv[2]);

  auto start = std::chrono::steady_clock::now();
  auto done = Updater(settings).download_and_install(update, {});
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  std::printf("%s\n%.1f\n", done ? "installed" : done.error().c_str(), ms);
  return 0;
}
