// Times the self-updater's signature check of one package: bench/updater/run.py drives it.
// usage: bench_update_verify PUBLIC_KEY_FILE PACKAGE SIGNATURE_FILE RUNS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "updater/minisign.h"

namespace {
// A file that cannot be opened yields an empty string, just as an empty file does, so it is left
// to the parsers to report it.
std::string read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

int main(int argc, char** argv) {
  using namespace qel::updater;
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_update_verify PUBLIC_KEY_FILE PACKAGE SIGNATURE_FILE RUNS\n");
    return 2;
  }
  // The key and signature are parsed once, outside the loop, so the times cover `verify_file`
  // alone.
  auto key = parse_public_key(read(argv[1]));
  auto sig = parse_signature(read(argv[3]));
  if (!key || !sig) {
    std::fprintf(stderr, "%s\n", !key ? key.error().c_str() : sig.error().c_str());
    return 1;
  }
  int runs = std::atoi(argv[4]);
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto ok = verify_file(argv[2], *sig, *key);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The first failed check ends the run with exit code 1; times printed before it stay on
    // standard output.
    if (!ok) {
      std::fprintf(stderr, "%s\n", ok.error().c_str());
      return 1;
    }
    std::printf("%.1f\n", ms);
  }
  return 0;
}
