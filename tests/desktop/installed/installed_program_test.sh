#!/usr/bin/env bash
# The per-user installation as a person makes it: the archive made by CPack,
# installed into an empty home by the commands docs/install.md gives (read from the
# guide itself), the program started from its installed desktop entry on the
# display, and a quillo:// link opened through the desktop's scheme handler: it
# reaches the running program (a second start hands it over), whose main page
# then answers it to plugin:deep-link|get_current and is shown. The running
# program's page is asked through WebKit's remote inspector.
# Usage: installed_program_test.sh BUILD_DIR GUIDE   (on a display, with a session bus)
set -uo pipefail
build=$(cd "$1" && pwd)
guide=$2
here=$(cd "$(dirname "$0")" && pwd)

for tool in cpack tar gtk-launch gio update-desktop-database desktop-file-validate node python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup installs it)"
    exit 0
  fi
done
# Node's WebSocket: built in from Node 22, behind a flag before.
node_ws=(node)
if ! node -e 'WebSocket' 2>/dev/null; then
  node_ws=(node --experimental-websocket)
  if ! "${node_ws[@]}" -e 'WebSocket' 2>/dev/null; then
    echo "skipped: this Node has no WebSocket"
    exit 0
  fi
fi

tmp=$(mktemp -d)
program_pid=
cleanup() {
  if [[ -n $program_pid ]]; then
    kill "$program_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "installed program test: $*" >&2
  for log in "$tmp"/*.log; do
    [[ -s $log ]] && { echo "--- $log" >&2; tail -20 "$log" >&2; }
  done
  exit 1
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The archive, as a release makes it.
cpack --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" 2>&1 || fail "cpack failed"
archives=("$tmp"/package/quillo-*-linux-*.tar.gz)
archive=${archives[0]}
[[ -f $archive ]] || fail "cpack made no archive"

# The guide's commands, run as written in a home that holds nothing yet.
home=$tmp/home
mkdir -p "$home"
install_commands=$(awk '/^## Installing it for one user/{f=1} f&&/^```sh/{g=1;next} g&&/^```/{exit} g' "$guide")
[[ -n $install_commands ]] || fail "the installation guide shows no commands"
install_commands=${install_commands//quillo-1.0.9-linux-x86_64.tar.gz/\"$archive\"}
inspector=127.0.0.1:$(free_port)
run_as_user() {
  env -i PATH="$home/.local/bin:/usr/bin:/bin" HOME="$home" DISPLAY="${DISPLAY:-}" XAUTHORITY="${XAUTHORITY:-}" GDK_BACKEND="${GDK_BACKEND:-}" \
    DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-}" XDG_RUNTIME_DIR="$tmp/runtime" \
    QUILLO_API_PORT="$api_port" SENTRY_DSN= WEBKIT_INSPECTOR_HTTP_SERVER="$inspector" "$@"
}
api_port=$(free_port)
mkdir -m 0700 "$tmp/runtime"
run_as_user bash -euo pipefail -c "cd \"\$HOME\" && $install_commands" >"$tmp/install.log" 2>&1 ||
  fail "the installation guide's commands failed"
installed=$home/.local/opt/quillo/bin/quillo
[[ -x $installed ]] || fail "no program at ~/.local/opt/quillo/bin/quillo"
[[ $(readlink -f "$home/.local/bin/quillo") == "$(readlink -f "$installed")" ]] ||
  fail "~/.local/bin/quillo is not the installed program"
[[ -s $home/.local/share/icons/hicolor/1024x1024/apps/quillo.png ]] || fail "the icon was not copied"
desktop-file-validate "$home/.local/share/applications/quillo.desktop" >"$tmp/validate.log" 2>&1 ||
  fail "the installed desktop entry is not valid"
grep -q 'x-scheme-handler/quillo=quillo.desktop' "$home/.local/share/applications/mimeinfo.cache" ||
  fail "the desktop database does not know the quillo scheme"

# The installed program by its process, not by a name other programs may share.
installed_pid() {
  find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$(readlink -f "$installed")" 2>/dev/null |
    sed 's#^/proc/\([0-9]*\)/exe$#\1#'
}
ask_main() {
  "${node_ws[@]}" "$here/ask_page.mjs" "$inspector" quillo://localhost/index.html "$1"
}
wait_for() {
  local expected=$1 expression=$2 seen= until=$((SECONDS + 40))
  while ((SECONDS < until)); do
    seen=$(ask_main "$expression" 2>>"$tmp/ask.log") && [[ $seen == "$expected" ]] && return 0
    sleep 0.2
  done
  fail "the main page answered ${seen:-nothing} to $expression, not $expected"
}

# Started from the installed desktop entry, the way a launcher starts it.
run_as_user gtk-launch quillo >"$tmp/first.log" 2>&1 || fail "gtk-launch could not start the entry"
for _ in $(seq 100); do
  program_pid=$(installed_pid | head -1)
  [[ -n $program_pid ]] && break
  sleep 0.1
done
[[ -n $program_pid ]] || fail "the desktop entry started no installed program"
wait_for null 'window.__QUILLO_BRIDGE__.invoke("plugin:deep-link|get_current")'
wait_for '"Quillo"' 'document.title'
# The pages' web process (a child of the program) loaded the installation's own module.
module=$home/.local/opt/quillo/lib/quillo/web-extensions/libquillo-web-extension.so
[[ -f $module ]] || fail "the archive holds no lib/quillo/web-extensions/libquillo-web-extension.so"
loaded=
for child in $(pgrep -P "$program_pid"); do
  grep -qF "$(readlink -f "$module")" "/proc/$child/maps" 2>/dev/null && loaded=yes
done
[[ -n $loaded ]] || fail "no web process of the installed program loaded its module"

# A link opened through the desktop's handler for the scheme: a second start
# hands it to the running program and ends.
link='quillo://open?view=reports'
run_as_user gio open "$link" >"$tmp/second.log" 2>&1 || fail "gio open found no handler for the link"
wait_for "[\"$link\"]" 'window.__QUILLO_BRIDGE__.invoke("plugin:deep-link|get_current")'
wait_for '"visible"' 'document.visibilityState'
for _ in $(seq 50); do
  grep -q 'already running on this data' "$tmp/second.log" && break
  sleep 0.1
done
grep -q 'already running on this data' "$tmp/second.log" || fail "the second start did not hand the link over"
[[ $(installed_pid | wc -l) -eq 1 ]] || fail "more than one installed program runs"
kill -0 "$program_pid" 2>/dev/null || fail "the running program ended"
echo "installed program test: passed"
