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
  curl=7.88.1-10+deb12u15
  cpp-httplib=0.11.4+ds-1+deb12u1
  libarchive=3.6.2-1+deb12u4
)
# zlib for curl and bsdtar: Debian's own mingw build (libz-mingw-w64-dev).
MINGW_ROOT=/usr/$HOST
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

# curl: HTTP and HTTPS only, TLS by Windows' own Schannel and certificate store, nothing else
# linked in but zlib.
# The source unpacks with the GnuTLS and NSS flavours' patches on top; Debian's OpenSSL flavour, the
# Linux build's, is built without them.
(cd "$(src_dir "${SOURCES[3]}")" && patch -s -R -p1 <debian/patches/99_nss.patch && patch -s -R -p1 <debian/patches/90_gnutls.patch &&
  autoreconf -fi >/dev/null 2>&1 &&
  ./configure -q --host=$HOST --prefix="$PREFIX" --disable-shared --enable-static CC=$HOST-gcc-posix \
    --with-schannel --without-openssl --without-gnutls --without-mbedtls --without-wolfssl --without-rustls \
    --with-zlib="$MINGW_ROOT" --without-brotli --without-zstd --without-nghttp2 --without-ngtcp2 --without-nghttp3 \
    --without-libssh2 --without-libssh --without-librtmp --without-libidn2 --without-libpsl --without-libgsasl \
    --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-file --disable-ftp --disable-gopher \
    --disable-imap --disable-mqtt --disable-pop3 --disable-smb --disable-smtp --disable-telnet --disable-tftp \
    --disable-manual --without-ca-bundle --without-ca-path &&
  make -s -j"$jobs" -C lib && make -s -C lib install && make -s -C include install)

# cpp-httplib for the tests' servers: the whole header (Debian's package splits it into a library).
install -m 644 "$(src_dir "${SOURCES[4]}")/httplib.h" "$PREFIX/include/httplib.h"

# bsdtar: Windows 10 and later carry it as System32\tar.exe, Wine does not; the tests' prefix gets this one.
# Its configuration runs test programs, under Wine; no regex (bsdtar's -s), which nothing here uses.
WINEPREFIX=$DEPS/wine WINEDEBUG=-all cmake_dep "$(src_dir "${SOURCES[5]}")" -DCMAKE_EXE_LINKER_FLAGS=-static \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$WINE" -DPOSIX_REGEX_LIB=NONE \
  -DENABLE_TAR=ON -DENABLE_TAR_SHARED=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF \
  -DENABLE_ZLIB=ON -DZLIB_INCLUDE_DIR="$MINGW_ROOT/include" -DZLIB_LIBRARY="$MINGW_ROOT/lib/libz.a" \
  -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_CNG=OFF -DENABLE_LIBB2=OFF \
  -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_BZip2=OFF \
  -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_LIBGCC=OFF -DENABLE_ICONV=OFF \
  -DENABLE_ACL=OFF -DENABLE_XATTR=OFF -DENABLE_WERROR=OFF

# What the build links against, and a signature check that runs.
for f in lib/libsodium.a lib/libbrotlienc-static.a lib/libbrotlidec-static.a lib/libbrotlicommon-static.a \
         lib/libgtest.a lib/libgtest_main.a lib/libgmock.a \
         include/sodium.h include/brotli/encode.h include/brotli/decode.h include/gtest/gtest.h include/gmock/gmock.h \
         lib/libcurl.a include/curl/curl.h include/httplib.h bin/bsdtar.exe; do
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

# curl: Schannel, HTTP and HTTPS, nothing more.
cat >"$DEPS/curl_check.c" <<'EOF'
#include <curl/curl.h>
#include <stdio.h>
#include <string.h>
int main(void) {
  const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
  int n = 0;
  if (!v->ssl_version || !strstr(v->ssl_version, "Schannel") || strchr(v->ssl_version, '/')) return 1;
  if (!(v->features & CURL_VERSION_LIBZ) || (v->features & (CURL_VERSION_IDN | CURL_VERSION_PSL))) return 2;
  for (const char* const* p = v->protocols; *p; ++p, ++n)
    if (strcmp(*p, "http") != 0 && strcmp(*p, "https") != 0) return 3;
  if (n != 2) return 4;
  printf("curl %s ok: %s\n", v->version, v->ssl_version);
  return 0;
}
EOF
$HOST-gcc-posix -O2 -DCURL_STATICLIB -I"$PREFIX/include" "$DEPS/curl_check.c" -o "$DEPS/curl_check.exe" -L"$PREFIX/lib" -lcurl \
  -L"$MINGW_ROOT/lib" -lz -lbcrypt -ladvapi32 -lcrypt32 -lws2_32 -static
WINEPREFIX=$DEPS/wine WINEDEBUG=-all "$WINE" "$DEPS/curl_check.exe"

# bsdtar unpacks a gzip'd tar made here, a Chinese name (UTF-8 in the pax header) included.
rm -rf "$DEPS/tar_check" && mkdir -p "$DEPS/tar_check/in/目录" "$DEPS/tar_check/out"
echo qel >"$DEPS/tar_check/in/目录/文件.txt"
tar --format=pax -czf "$DEPS/tar_check/p.tar.gz" -C "$DEPS/tar_check/in" .
(cd "$DEPS/tar_check/out" && WINEPREFIX=$DEPS/wine WINEDEBUG=-all "$WINE" "$PREFIX/bin/bsdtar.exe" -xzf ../p.tar.gz)
cmp "$DEPS/tar_check/in/目录/文件.txt" "$DEPS/tar_check/out/目录/文件.txt"
echo "bsdtar ok"

echo "$want" >"$stamp"
