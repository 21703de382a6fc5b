#!/usr/bin/env bash
# Starts the client on the embedded defaults. Without a display the built
# front end is served in preview mode instead, and its address printed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}

# --- dev platform server beside the client; stopped when the client or the preview server exits
mkdir -p .run
# it offers the signed development update package that the build made, if any
/usr/bin/python3 dev/platform/server.py --data-dir .run/dev-platform --update-dir "$BUILD_DIR/dev-update" >.run/dev-platform.log 2>&1 &
platform_pid=$!
trap 'kill "$platform_pid" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
for _ in $(seq 50); do
  grep -q "dev-only endpoints" .run/dev-platform.log && break
  kill -0 "$platform_pid" 2>/dev/null || { echo "dev platform server did not start:"; cat .run/dev-platform.log; break; }
  sleep 0.1
done
sed -n '1,6p' .run/dev-platform.log
echo "  (log: .run/dev-platform.log)"
# ---

# Running from the source tree: the local service manager looks here for a development project and runtime.
export QEL_DESKTOP_SOURCE_DIR="$PWD"
# The local service refuses to fetch from this machine, except from the dev platform server's media.
export LIVE_AGENT_FETCH_ALLOW=http://127.0.0.1:8030

# The local service's interpreter: the bundled live-agent's .venv (an interpreter the host looks for),
# over Debian's python3 and its packages from the install step (flask, requests, torch).
venv="$BUILD_DIR/live-agent/.venv"
if ! "$venv/bin/python3" -c 'import flask, requests' 2>/dev/null; then
  rm -rf "$venv"
  /usr/bin/python3 -m venv --system-site-packages --without-pip "$venv"
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # Run from an installation of its own, which an update may replace; the build output stays as built.
  mkdir -p .run/install
  cp "$BUILD_DIR/qelai" .run/install/qelai
  [ -d "$BUILD_DIR/live-agent" ] && ln -sfn "$PWD/$BUILD_DIR/live-agent" .run/install/live-agent
  .run/install/qelai
  exit
fi
echo "no display: serving the front end in preview mode"
cd web && npx vite preview --host 127.0.0.1 --port 1420 --strictPort
