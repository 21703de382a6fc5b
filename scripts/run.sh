#!/usr/bin/env bash
# Starts the client on the embedded defaults. Without a display the built
# front end is served in preview mode instead, and its address printed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$BUILD_DIR/qelai"
fi
echo "no display: serving the front end in preview mode"
cd web && exec npx vite preview --host 127.0.0.1 --port 1420 --strictPort
