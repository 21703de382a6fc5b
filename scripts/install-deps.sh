#!/usr/bin/env bash
# Installs what the build and the tests need; safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  # native build
  cmake ninja-build g++ pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev nlohmann-json3-dev
  libssl-dev libbrotli-dev libsodium-dev libsecret-1-dev
  # the update package's development signing key and the signature tests
  minisign
  libgtest-dev libgmock-dev libcpp-httplib-dev
  # the window plays H.264 videos (the generated MP4 files) through GStreamer
  gstreamer1.0-libav gstreamer1.0-plugins-bad
  # run time: Chinese text on a machine without a CJK font (empty boxes otherwise)
  fonts-noto-cjk
  # tests: virtual display, WebDriver for the real window, browser for the web end-to-end tests
  xvfb xauth webkit2gtk-driver chromium
  # tests: a picture of the virtual display when a real-window test fails (import)
  imagemagick
  # tests: reading the QR code of a saved invite poster
  zbar-tools
  # tests: Secret Service for the remembered sign-in
  dbus dbus-x11 gnome-keyring libsecret-tools
  # the Windows core: mingw-w64 cross compiler, Wine for its tests, autotools for libsodium's source
  g++-mingw-w64-x86-64-posix wine64 autoconf automake libtool dpkg-dev
  # zlib for the Windows builds of curl and bsdtar
  libz-mingw-w64-dev
  # benchmarks and fuzzing (bench/, not run by the tests): curl to compare against, clang with libFuzzer
  curl clang libclang-rt-dev
  # the package check in a fresh Debian root (scripts/check-package.sh --chroot)
  debootstrap
  # stand-ins (dev platform server, reference live-agent) and their tests
  python3 python3-flask python3-pil python3-pytest python3-requests
  # the dev platform's captcha font
  fonts-dejavu-core
  # the dev platform draws prompts (Chinese text) on its generated images; the live-agent its captions
  fonts-wqy-microhei
  # the reference live-agent: its engine, and what the host's interpreter check asks for (run in a venv)
  espeak-ng ffmpeg python3-torch python3-numpy python3-venv
)

# Node.js may come from elsewhere than Debian; take Debian's only when there is none
command -v npm >/dev/null 2>&1 || DEBIAN_PACKAGES+=(nodejs npm)

missing=()
for p in "${DEBIAN_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lockfile changed since the last install
stamp=web/node_modules/.qel-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s web/package-lock.json "$stamp"; then
  (cd web && npm ci --no-audit --no-fund)
  cp web/package-lock.json "$stamp"
fi
