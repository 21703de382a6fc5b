#!/usr/bin/env bash
# Runs every test suite, each to its end, and fails when any of them failed.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
PY=/usr/bin/python3
failed=()

suite() {
  local name=$1
  shift
  echo
  echo "=== $name"
  if ! "$@"; then failed+=("$name"); fi
}

suite "native (ctest)" ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
suite "web unit (vitest)" bash -c 'cd web && npx vitest run'
suite "web end to end (playwright)" bash -c 'cd web && npx vitest run --config e2e/vitest.config.ts'
suite "desktop end to end (pytest)" env QELAI="$BUILD_DIR/qelai" $PY -m pytest -q e2e/desktop
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -x /usr/lib/wine/wine64 ]; then
  suite "windows core (wine)" bash scripts/windows-test.sh build-windows
fi
suite "dev platform (pytest)" $PY -m pytest -q dev/platform/tests
suite "live-agent (pytest)" env QELAI="$BUILD_DIR/qelai" $PY -m pytest -q live-agent/tests

echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED suites: ${failed[*]}"
  exit 1
fi
echo "all suites passed"
