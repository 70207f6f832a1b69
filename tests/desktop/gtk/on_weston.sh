#!/usr/bin/env bash
# Runs a command as a Wayland client: a headless weston (1280 x 800, software
# rendering) on a socket of its own in a temporary XDG_RUNTIME_DIR, a session bus
# of its own, GDK_BACKEND=wayland and no X display. Skips with a message where
# weston or dbus-run-session is missing.
# Usage: on_weston.sh COMMAND [ARGS...]
set -uo pipefail
for tool in weston dbus-run-session; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup installs it)"
    exit 0
  fi
done

runtime=$(mktemp -d)
chmod 0700 "$runtime"
socket=quillo-test-$$
weston_pid=
cleanup() {
  if [[ -n $weston_pid ]]; then
    kill "$weston_pid" 2>/dev/null
    wait "$weston_pid" 2>/dev/null
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT

XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --use-pixman --socket="$socket" \
  --width=1280 --height=800 --idle-time=0 --no-config --log="$runtime/weston.log" &
weston_pid=$!
for _ in $(seq 100); do
  [[ -S $runtime/$socket ]] && break
  if ! kill -0 "$weston_pid" 2>/dev/null; then
    cat "$runtime/weston.log" >&2
    echo "weston did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if [[ ! -S $runtime/$socket ]]; then
  cat "$runtime/weston.log" >&2
  echo "weston opened no socket" >&2
  exit 1
fi

# The socket by its full path: the program's test home brings a runtime folder of its own.
env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$runtime/$socket" GDK_BACKEND=wayland \
  dbus-run-session -- "$@"
