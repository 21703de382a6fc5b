#!/usr/bin/env bash
# Installs the Debian package into a temporary root and starts the installed program there.
#
#   scripts/check-package.sh PACKAGE.deb|BUILD_DIR        unpacked (dpkg -x) into a temporary folder and run
#                                                         with this machine's libraries; no network (ctest runs it)
#   scripts/check-package.sh --chroot PACKAGE.deb|BUILD_DIR
#                                                         installed by apt into a fresh Debian root made by
#                                                         debootstrap (root, network), and run there
#
# Given a build folder, the package is made from it first (cpack, into a temporary folder). Checked:
# the files in place, every library the program links resolved by the declared dependencies, the
# program's start in the window until the page has mounted, and the bundled live-agent found.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
chroot_mode=0
if [ "${1:-}" = "--chroot" ]; then chroot_mode=1; shift; fi
[ $# -eq 1 ] || { sed -n '2,9p' "$0" >&2; exit 2; }

if [ "$chroot_mode" = 1 ] && [ -z "${QEL_CHECK_PACKAGE_NS:-}" ]; then
  # A mount namespace of its own: what is mounted into the root goes away with the script.
  exec env QEL_CHECK_PACKAGE_NS=1 unshare -m --propagation private "$0" --chroot "$1"
fi

work=$(mktemp -d /tmp/qel-check-package.XXXXXX)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  if [ "$chroot_mode" = 1 ]; then umount -R "$work/root/tmp" "$work/root/dev" "$work/root/proc" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

deb=$1
if [ -d "$deb" ]; then
  cpack -G DEB --config "$deb/CPackConfig.cmake" -B "$work/cpack" >/dev/null
  deb=$(ls "$work"/cpack/*.deb)
fi
deb=$(realpath "$deb")
echo "package: $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version) ($(du -h "$deb" | cut -f1))"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

root="$work/root"
if [ "$chroot_mode" = 1 ]; then
  command -v debootstrap >/dev/null || fail "debootstrap is not installed"
  # The machine's own Debian archive (the first that is not the security one).
  mirror=$({ sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) .*/\2/p' /etc/apt/sources.list /etc/apt/sources.list.d/*.list
             sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources; } 2>/dev/null | grep -v security | head -1)
  [ -n "$mirror" ] || fail "no Debian archive in this machine's apt sources"
  echo "making a fresh Debian root (debootstrap, minbase, from $mirror) …"
  debootstrap --variant=minbase "$(. /etc/os-release && echo "$VERSION_CODENAME")" "$root" "$mirror" \
    >"$work/debootstrap.log" 2>&1 || { tail -20 "$work/debootstrap.log"; fail "debootstrap"; }
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  cp "$deb" "$root/tmp/qelai.deb"
  echo "installing with its dependencies only (apt, no recommends) …"
  chroot "$root" bash -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends /tmp/qelai.deb' \
    >"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log"; fail "apt-get install"; }
  echo "  $(grep -c '^Setting up' "$work/apt.log") packages set up"
  mount -t tmpfs tmp "$root/tmp"
  run() { chroot "$root" env -i PATH=/usr/bin:/bin HOME=/tmp/home "$@"; }
  prefix=""
else
  dpkg-deb -x "$deb" "$root"
  # This machine must hold every declared dependency for the program to run here.
  dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/|.*//; s/ //g' | while read -r p; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || fail "dependency $p is not installed here"
  done
  # The installation alone decides where the live-agent is, not this machine's settings.
  run() {
    env -u QEL_RESOURCE_DIR -u QEL_LIVE_AGENT_DIR -u QEL_DESKTOP_SOURCE_DIR -u QEL_LIVE_AGENT_DATA_DIR \
      HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache" "$@"
  }
  prefix="$root"
fi
mkdir -p "$root/tmp/home" "$work/home"

# The files in place.
for f in usr/lib/qelai/qelai usr/lib/qelai/live-agent/main.py usr/lib/qelai/live-agent/scripts/desktop_bootstrap.py \
  usr/lib/qelai/live-agent/scripts/desktop_models_manifest.json usr/share/applications/qelai.desktop \
  usr/share/icons/hicolor/scalable/apps/qelai.svg; do
  [ -e "$root/$f" ] || fail "$f is missing"
done
[ "$(readlink -f "$root/usr/bin/qelai")" = "$(readlink -f "$root/usr/lib/qelai/qelai")" ] || fail "usr/bin/qelai does not lead to the program"
grep -qx 'Exec=qelai' "$root/usr/share/applications/qelai.desktop" || fail "the desktop entry does not start qelai"
grep -qx 'Icon=qelai' "$root/usr/share/applications/qelai.desktop" || fail "the desktop entry names another icon"

# Every library the program links comes with the declared dependencies: those linked at exec, and
# those it names to load later (the window's module carried inside it, the libraries loaded on first use).
loaded_later=$(grep -aoE 'lib[A-Za-z0-9_.+-]+\.so\.[0-9]+' "$root/usr/lib/qelai/qelai" | sort -u)
if [ "$chroot_mode" = 1 ]; then
  missing=$(chroot "$root" ldd /usr/lib/qelai/qelai | grep 'not found' || true)
  known=$(chroot "$root" ldconfig -p)
  for name in $loaded_later; do
    grep -q "^[[:space:]]*$name " <<<"$known" || missing+="$name "
  done
else
  closure=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/|.*//; s/ //g' |
    xargs apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
      --no-enhances 2>/dev/null | sed -n 's/^\([^ <][^ :]*\).*/\1/p' | sort -u)
  libs=$(ldd "$root/usr/lib/qelai/qelai" | awk '$3 ~ /^\// {print $3}')
  known=$(ldconfig -p)
  for name in $loaded_later; do
    path=$(awk -v n="$name" '$1 == n && /x86-64/ {print $NF; exit}' <<<"$known")
    [ -n "$path" ] || fail "$name, which the program loads, is not on this machine"
    libs+=$'\n'"$path"$'\n'$(ldd "$path" | awk '$3 ~ /^\// {print $3}')
  done
  libs=$(sort -u <<<"$libs")
  # Each library under the names dpkg may know it by (merged /usr), all asked in one go.
  owners=$(for lib in $libs; do real=$(readlink -f "$lib"); printf '%s\n' "$real" "$lib" "${real#/usr}" "/usr$lib"; done |
    xargs dpkg -S 2>/dev/null || true)
  missing=""
  for lib in $libs; do
    real=$(readlink -f "$lib")
    owner=$(awk -F': ' -v a="$real" -v b="$lib" -v c="${real#/usr}" -v d="/usr$lib" \
      '$2 == a || $2 == b || $2 == c || $2 == d {sub(/:.*/, "", $1); print $1; exit}' <<<"$owners")
    [ -z "$owner" ] && continue  # not from a package (a local build of this machine's)
    grep -qx "$owner" <<<"$closure" || missing+="$lib ($owner) "
  done
fi
[ -z "$missing" ] || fail "libraries outside the declared dependencies: $missing"

[ "$(run "$prefix/usr/bin/qelai" --version)" = "$(dpkg-deb -f "$deb" Version)" ] || fail "qelai --version"

# The bundled live-agent is found in the resource folder.
status=$(run "$prefix/usr/bin/qelai" --invoke local_agent_status | tail -1)
grep -q "\"root\":\"$prefix/usr/lib/qelai/live-agent\"" <<<"$status" || fail "the live-agent is not found: $status"
grep -q '"bundled":true' <<<"$status" || fail "the live-agent is not the bundled one: $status"

# The window: started on a virtual display until the page reports its first mount.
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=$(cat "$work/display")
[ -n "$display" ] || fail "Xvfb did not start"
if [ "$chroot_mode" = 1 ]; then
  mkdir -p "$root/tmp/.X11-unix"
  mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
fi
started=$(date +%s%N)
out=$(run env DISPLAY=":$display" QEL_STARTUP_PROBE=exit timeout 60 "$prefix/usr/bin/qelai" 2>&1) ||
  fail "the window did not start: $out"
grep -q "mounted after" <<<"$out" || fail "the page did not mount: $out"
echo "started: $(grep -o 'mounted after.*' <<<"$out") ($(( ($(date +%s%N) - started) / 1000000 )) ms with the process start)"
echo "package check passed ($([ "$chroot_mode" = 1 ] && echo "fresh Debian root" || echo "unpacked into a temporary root"))"
