#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time, in a private network
# namespace (the health probe's target listens on loopback). Prints each target's executions and
# findings; a finding leaves its input under build-fuzz/findings/<target>/ and fails the run.
# usage: bench/fuzz/run.sh [seconds per target, default 60] [target …]
set -euo pipefail
cd "$(dirname "$0")/../.."
SECONDS_EACH=${1:-60}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(bridge_message manifest status_file health_answer file_names minisign update_answer
                                      asset_path)
BUILD=build-fuzz
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQEL_FUZZ=ON -DQEL_BUILD_TESTS=OFF -DQEL_DEV_SERVER=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$BUILD" -j6 "${TARGETS[@]/%/_fuzz}"

# Longest input per target: messages and manifests run to kilobytes; a health answer past the 64 KiB cap.
declare -A MAX_LEN=([bridge_message]=16384 [manifest]=16384 [status_file]=16384 [update_answer]=16384 [health_answer]=70000
                  [minisign]=2048)
export TMPDIR=/dev/shm  # the manifest and status targets write a file per input
# An eighth of the window's stack, so that input recursing once per nesting level overflows within
# the length limit (the deep-nesting seeds are some thousand levels).
ulimit -s 1024
failed=0
summary=()
for t in "${TARGETS[@]}"; do
  corpus="$BUILD/corpus/$t" findings="$BUILD/findings/$t" log="$BUILD/logs/$t.log"
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  [ -d "bench/fuzz/seeds/$t" ] && cp -n bench/fuzz/seeds/"$t"/* "$corpus"/ 2>/dev/null || true
  echo "=== $t (${SECONDS_EACH}s)"
  rc=0
  unshare -n bash -c 'ip link set lo up && exec "$@"' _ "$BUILD/${t}_fuzz" -max_total_time="$SECONDS_EACH" \
    -max_len="${MAX_LEN[$t]:-1024}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  found=$(find "$findings" -type f | wc -l)
  [ "$rc" -eq 0 ] && [ "$found" -eq 0 ] || failed=1
  summary+=("$(printf '%-16s %12s execs  %s findings  %s' "$t" "${execs:-?}" "$found" "$([ "$rc" -eq 0 ] || echo "(exit $rc, see $log)")")")
done
echo
printf '%s\n' "${summary[@]}"
exit $failed
