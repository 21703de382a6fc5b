#!/usr/bin/env bash
# Cross-builds the Windows core (make windows) and runs its test executables under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
DIR=${1:-build-windows}
WINE=${WINE:-/usr/lib/wine/wine64}

bash scripts/windows-deps.sh "$DIR/deps"
cmake -S . -B "$DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$DIR" -j"${JOBS:-4}"

# A prefix of its own in the build folder; console programs need no display.
export WINEPREFIX=$PWD/$DIR/wine WINEDEBUG=-all
[ -d "$WINEPREFIX" ] || "$WINE" wineboot --init >/dev/null 2>&1
# Windows 10 and later carry bsdtar as System32\tar.exe; Wine does not, so the prefix gets the one built.
install -m 755 "$DIR/deps/prefix/bin/bsdtar.exe" "$WINEPREFIX/drive_c/windows/system32/tar.exe"
failed=()
for exe in "$DIR"/*_test.exe; do
  echo "--- $(basename "$exe")"
  "$WINE" "$exe" --gtest_brief=1 || failed+=("$(basename "$exe")")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed under Wine: ${failed[*]}"
  exit 1
fi
