#!/usr/bin/env bash
# The transfer commands on loopback: a 1 GiB body against curl, 32 simultaneous
# downloads, and the rate of progress messages. See bench/README.md.
set -euo pipefail
cd "$(dirname "$0")/../.."
RUNS=${RUNS:-5}
BUILD=${BUILD:-build-bench}
DATA=${DATA:-/dev/shm/qel-bench-download}
PY=/usr/bin/python3

[ -f web/dist/index.html ] || (cd web && npx vite build >/dev/null)
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_TESTS=OFF >/dev/null
ninja -C "$BUILD" -j6 qelai bench_download >/dev/null
QELAI=$BUILD/qelai

mkdir -p "$DATA/full" "$DATA/slow" "$DATA/out/full" "$DATA/out/slow"
make_file() { [ -f "$1" ] && [ "$(stat -c %s "$1")" = "$2" ] || head -c "$2" /dev/urandom >"$1"; }
make_file "$DATA/full/big.bin" $((1 << 30))
make_file "$DATA/full/s16.bin" $((16 << 20))
make_file "$DATA/full/cap.bin" $((10 << 20))
for i in $(seq -w 0 31); do
  make_file "$DATA/full/f$i.bin" $((32 << 20))
  make_file "$DATA/slow/f$i.bin" $((1 << 20))
done

servers=()
# tmpfs is memory: the files go with the run unless KEEP=1
cleanup() {
  for p in "${servers[@]}"; do kill "$p" 2>/dev/null || true; done
  [ "${KEEP:-0}" = 1 ] || rm -rf "$DATA"
}
trap cleanup EXIT
serve() {  # folder name: sets the variable `name` to the server's address
  rm -f "$DATA/$2.port"
  $PY bench/download/serve.py "$1" >"$DATA/$2.port" &
  servers+=($!)
  until [ -s "$DATA/$2.port" ]; do sleep 0.05; done
  printf -v "$2" 'http://127.0.0.1:%s' "$(cat "$DATA/$2.port")"
}
serve "$DATA/full" FULL
serve "$DATA/slow" SLOW

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
invoke_path() {  # url save_path: progress lines go to stdout; the peak resident memory to $DATA/peak
  /usr/bin/time -f %M -o "$DATA/peak" "$QELAI" --invoke download_image_to_path "{\"url\":\"$1\",\"savePath\":\"$2\",\"onProgress\":\"@channel\"}"
}

echo "== 1 GiB body, $RUNS runs each, median"
curl_times=() qelai_times=() curl_peaks=() qelai_peaks=() lines=0
for _ in $(seq "$RUNS"); do
  rm -f "$DATA/out/big.bin"
  s=$(now); /usr/bin/time -f %M -o "$DATA/peak" curl -sf -o "$DATA/out/big.bin" "$FULL/big.bin"; e=$(now)
  curl_times+=("$(calc "$e - $s")") curl_peaks+=("$(cat "$DATA/peak")")
  rm -f "$DATA/out/big.bin"
  s=$(now); lines=$(invoke_path "$FULL/big.bin" "$DATA/out/big.bin" | wc -l); e=$(now)
  qelai_times+=("$(calc "$e - $s")") qelai_peaks+=("$(cat "$DATA/peak")")
  cmp -s "$DATA/full/big.bin" "$DATA/out/big.bin" || { echo "qelai: 1 GiB body differs"; exit 1; }
done
c=$(printf '%s\n' "${curl_times[@]}" | median)
q=$(printf '%s\n' "${qelai_times[@]}" | median)
printf 'curl -o       %.2f s  (%s)\n' "$c" "${curl_times[*]}"
printf 'qelai         %.2f s  (%s), %d progress lines in the last run\n' "$q" "${qelai_times[*]}" "$lines"
printf 'ratio         %.2f (qelai / curl)\n' "$(calc "$q / $c")"
cpk=$(printf '%s\n' "${curl_peaks[@]}" | median)
qp=$(printf '%s\n' "${qelai_peaks[@]}" | median)
printf 'peak memory   curl %.1f MiB, qelai %.1f MiB (%.2f × curl; median)\n' "$(calc "$cpk / 1024")" "$(calc "$qp / 1024")" "$(calc "$qp / $cpk")"

echo "== data URL: peak resident memory of qelai --invoke fetch_image_as_data_url (cap 10 MiB)"
peak() {  # label url: the process's peak resident memory and its answer
  $PY - "$QELAI" "$2" "$1" <<'PY'
import json, os, subprocess, sys
qelai, url, label = sys.argv[1:]
p = subprocess.Popen([qelai, "--invoke", "fetch_image_as_data_url", json.dumps({"url": url})],
                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
out = p.stdout.read()
_, _, usage = os.wait4(p.pid, 0)
answer = out.strip().splitlines()[-1] if out.strip() else "(none)"
print(f"{label:38} {usage.ru_maxrss / 1024:7.1f} MiB  {answer[:60]}")
PY
}
peak "10 MiB, at the cap" "$FULL/cap.bin"
peak "1 GiB, length declared" "$FULL/big.bin"
peak "1 GiB, no length (ends on close)" "$FULL/big.bin?nolength=1"

echo "== 32 simultaneous downloads through the dispatcher"
echo "-- 32 MiB each, full loopback speed"
"$BUILD/bench_download" "$FULL" "$DATA/out/full" 32
echo "-- 1 MiB each, the server sending each at 2 MB/s"
"$BUILD/bench_download" "$SLOW" "$DATA/out/slow" 32 "?rate=2000000"
for i in $(seq -w 0 31); do
  cmp -s "$DATA/full/f$i.bin" "$DATA/out/full/f$i.bin" || { echo "f$i.bin (full) differs"; exit 1; }
  cmp -s "$DATA/slow/f$i.bin" "$DATA/out/slow/f$i.bin" || { echo "f$i.bin (slow) differs"; exit 1; }
done
echo "all 64 files byte-exact"

echo "== progress messages: 16 MiB sent in 64-byte writes, so it arrives in many small chunks"
rates=()
for _ in $(seq "$RUNS"); do
  s=$(now); n=$(invoke_path "$FULL/s16.bin?chunk=64" "$DATA/out/s16.bin" | wc -l); e=$(now)
  rates+=("$(calc "int($n / ($e - $s))")")
done
printf 'headless      %s messages/s median  (%s)\n' "$(printf '%s\n' "${rates[@]}" | median)" "${rates[*]}"
if command -v Xvfb >/dev/null && command -v WebKitWebDriver >/dev/null; then
  $PY bench/download/window_rate.py "$QELAI" "$FULL/s16.bin?chunk=64" "$DATA/out/s16-window.bin"
  cmp -s "$DATA/full/s16.bin" "$DATA/out/s16-window.bin" || { echo "window download differs"; exit 1; }
else
  echo "window        skipped (needs Xvfb and WebKitWebDriver)"
fi
