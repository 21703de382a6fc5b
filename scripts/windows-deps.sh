#!/usr/bin/env bash
# Builds, once, the libraries the Windows build needs that Debian has no mingw-w64 build of, from
# Debian's own source packages (pinned below), into <deps dir>/prefix. The system's apt lists stay
# as they are: the source list and its index live in <deps dir>/apt.
set -euo pipefail
cd "$(dirname "$0")/.."
DEPS=$(realpath -m "${1:-build-windows/deps}")
HOST=x86_64-w64-mingw32
PREFIX=$DEPS/prefix
TOOLCHAIN=$PWD/cmake/mingw-w64.cmake
WINE=${WINE:-/usr/lib/wine/wine64}

# The versions of Debian 12's own packages of the Linux build.
SOURCES=(
  libsodium=1.0.18-1+deb12u1
  brotli=1.0.9-2
  googletest=1.12.1-0.2
)
stamp=$PREFIX/.built
want=$(printf '%s\n' "${SOURCES[@]}")
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi

mkdir -p "$DEPS/apt/lists/partial" "$DEPS/apt/cache/archives/partial" "$DEPS/apt/sources.list.d" "$DEPS/src" "$PREFIX"
# The machine's own archives, as source lists: one-line lists and deb822 files alike.
: >"$DEPS/apt/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && sed -n 's/^deb \(.*\)/deb-src \1/p' "$f" >>"$DEPS/apt/sources.list"
done
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$DEPS/apt/sources.list.d/$(basename "$f")"
done
apt_private=(-o "Dir::Etc::SourceList=$DEPS/apt/sources.list" -o "Dir::Etc::SourceParts=$DEPS/apt/sources.list.d"
             -o "Dir::State::Lists=$DEPS/apt/lists" -o "Dir::Cache=$DEPS/apt/cache")
rm -rf "$DEPS/src"/* "$PREFIX"/*
apt-get "${apt_private[@]}" -qq update
(cd "$DEPS/src" && apt-get "${apt_private[@]}" -qq source "${SOURCES[@]}")

src_dir() { # the unpacked folder of a source package: <name>-<upstream version>
  local name=${1%%=*} version=${1#*=}
  version=${version#*:}
  echo "$DEPS/src/$name-${version%-*}"
}
jobs=${JOBS:-4}

# libsodium: its own autotools build knows mingw.
(cd "$(src_dir "${SOURCES[0]}")" && autoreconf -fi >/dev/null &&
  ./configure -q --host=$HOST --prefix="$PREFIX" --disable-shared --enable-static CC=$HOST-gcc-posix &&
  make -s -j"$jobs" && make -s install)

cmake_dep() {
  local dir=$1
  shift
  cmake -S "$dir" -B "$dir/build-mingw" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" "$@" >/dev/null
  cmake --build "$dir/build-mingw" -j"$jobs" >/dev/null
  cmake --install "$dir/build-mingw" >/dev/null
}
cmake_dep "$(src_dir "${SOURCES[1]}")" -DBUILD_SHARED_LIBS=OFF -DBROTLI_DISABLE_TESTS=ON
cmake_dep "$(src_dir "${SOURCES[2]}")" -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF

# What the build links against, and a signature check that runs.
for f in lib/libsodium.a lib/libbrotlienc-static.a lib/libbrotlidec-static.a lib/libbrotlicommon-static.a \
         lib/libgtest.a lib/libgtest_main.a lib/libgmock.a \
         include/sodium.h include/brotli/encode.h include/brotli/decode.h include/gtest/gtest.h include/gmock/gmock.h; do
  [ -s "$PREFIX/$f" ] || { echo "windows-deps: $f was not built" >&2; exit 1; }
done
cat >"$DEPS/sodium_check.c" <<'EOF'
#include <sodium.h>
#include <stdio.h>
int main(void) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], sig[crypto_sign_BYTES];
  const unsigned char m[] = "qel";
  if (sodium_init() < 0) return 1;
  crypto_sign_keypair(pk, sk);
  crypto_sign_detached(sig, NULL, m, sizeof m, sk);
  if (crypto_sign_verify_detached(sig, m, sizeof m, pk) != 0) return 2;
  sig[0] ^= 1;
  if (crypto_sign_verify_detached(sig, m, sizeof m, pk) == 0) return 3;
  puts("libsodium ok");
  return 0;
}
EOF
$HOST-gcc-posix -O2 -DSODIUM_STATIC -I"$PREFIX/include" "$DEPS/sodium_check.c" -o "$DEPS/sodium_check.exe" -L"$PREFIX/lib" -lsodium -static
WINEPREFIX=$DEPS/wine WINEDEBUG=-all "$WINE" "$DEPS/sodium_check.exe"

echo "$want" >"$stamp"
