#!/usr/bin/env bash
# The package: `cmake --install` into a temporary prefix, and the per-user
# archive made by CPack unpacked into a folder of its own. Each installation
# holds the program (and, with the GTK desktop, its web process's module), the
# desktop entry with the quillo:// scheme, the icon and the package description,
# and its program starts headless and prints its bridge line.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "package test: $*" >&2
  exit 1
}

check_layout() {
  local root=$1
  [[ -x $root/bin/quillo ]] || fail "$root/bin/quillo is missing"
  grep -qx 'MimeType=x-scheme-handler/quillo;' "$root/share/applications/quillo.desktop" ||
    fail "the desktop entry does not declare the quillo scheme"
  grep -qx 'Exec=quillo %u' "$root/share/applications/quillo.desktop" || fail "the desktop entry passes no link"
  [[ -s $root/share/icons/hicolor/1024x1024/apps/quillo.png ]] || fail "the icon is missing"
  grep -q '"target": "linux-' "$root/share/quillo/package.json" || fail "the package description is missing"
}

start_headless() {
  local program=$1 home=$tmp/home-$RANDOM port
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$home"
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_CACHE_HOME="$home/cache" SENTRY_DSN= QUILLO_API_PORT="$port" \
    "$program" --headless >"$home/out" 2>"$home/err" &
  pid=$!
  for _ in $(seq 300); do
    if grep -Eq '^bridge: http://127\.0\.0\.1:[0-9]+/ token=[0-9a-f]{32}$' "$home/out"; then
      kill "$pid"
      wait "$pid" 2>/dev/null || true
      pid=
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$home/err" >&2
  fail "$program printed no bridge line"
}

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
check_layout "$tmp/prefix"
start_headless "$tmp/prefix/bin/quillo"

cpack --config "$build/CPackConfig.cmake" -B "$tmp/package" >/dev/null
archives=("$tmp"/package/quillo-*-linux-*.tar.gz)
[[ -f ${archives[0]} ]] || fail "cpack made no archive"
mkdir -p "$tmp/opt/quillo"
tar -xzf "${archives[0]}" -C "$tmp/opt/quillo"
check_layout "$tmp/opt/quillo"
# A build with the GTK desktop adds the web process's module under lib/quillo.
expected=$'bin\nshare'
module=lib/quillo/web-extensions/libquillo-web-extension.so
if [[ -f $build/src/$module ]]; then
  expected=$'bin\nlib\nshare'
  [[ -f $tmp/opt/quillo/$module && $(ls "$tmp/opt/quillo/lib") == quillo ]] ||
    fail "the archive's lib/ holds not just quillo/web-extensions/libquillo-web-extension.so"
  [[ -f $tmp/prefix/$module ]] || fail "the installation has no $module"
fi
[[ $(ls "$tmp/opt/quillo") == "$expected" ]] || fail "the archive holds more than ${expected//$'\n'/, }"
start_headless "$tmp/opt/quillo/bin/quillo"
echo "package test: 2 passed, 0 failed"
