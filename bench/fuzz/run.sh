#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# usage: bench/fuzz/run.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/../.."
SECONDS_EACH=${1:-60}
BUILD=build-fuzz
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQEL_FUZZ=ON -DQEL_BUILD_TESTS=OFF -DQEL_DEV_SERVER=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$BUILD" -j6 file_names_fuzz
corpus="$BUILD/corpus/file_names"
mkdir -p "$corpus"
"$BUILD/file_names_fuzz" -max_total_time="$SECONDS_EACH" -max_len=1024 -print_final_stats=1 "$corpus"
