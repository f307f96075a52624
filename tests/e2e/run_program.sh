#!/usr/bin/env bash
# The whole program, as a user starts it, on the X display and D-Bus session that scripts/test
# provides. It gets fresh home, XDG and data folders, and shows the test page in page/ instead of
# the dashboard interface. The page checks the bridge from the inside and saves its findings as a
# dashboard; this script checks from the outside: the data folder, the cache, the log, the saved
# findings, a screenshot, and a clean end on SIGTERM.
#
#   run_program.sh <program> <artifacts folder>
set -euo pipefail

program=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
: "${DISPLAY:?an X display is needed: run the tests through scripts/test}"

work=$(mktemp -d)
pid=""
bus_pid=""
finish() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT

export HOME=$work/home
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/share XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache
export MORVI_HOME=$work/data
export MORVI_UI_DIR=$here/page
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" "$artifacts"
log=$MORVI_HOME/logs/morvilane.log
findings=$MORVI_HOME/dashboards/e2eprobe.json

fail() {
  echo "FAIL: $*" >&2
  echo "--- program output" >&2
  tail -n 60 "$work/output" >&2 || true
  echo "--- log" >&2
  cat "$log" >&2 2>/dev/null || true
  exit 1
}

# Polls a condition until it holds; fails at the deadline or when the program has ended.
await() {
  local what=$1 seconds=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for: $what"
    [ "$SECONDS" -lt "$deadline" ] || fail "gave up after ${seconds}s waiting for: $what"
    sleep 0.2
  done
}

# A session bus of its own, with an unlocked keyring on it: the program is a single-instance
# application, and another test holding its name on a shared bus would turn this launch into a
# hand-over to that one.
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
bus_pid=${bus##*$'\n'}
export DBUS_SESSION_BUS_ADDRESS=${bus%%$'\n'*}
echo -n e2e | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null

"$program" >"$work/output" 2>&1 &
pid=$!

await "the data folder and its cache" 60 test -s "$MORVI_HOME/cache.sqlite"
await "the launch line in the log" 60 grep -qs "launched " "$log"
grep -Eq "launched [^ ]+ \([^)]+\), [0-9]+ display\(s\)$" "$log" || fail "the launch line reads: $(grep 'launched ' "$log")"
await "the test page's findings" 180 test -s "$findings"
grep -q '"failures": \[\]' "$findings" || fail "the page found faults: $(cat "$findings")"

# The page's background colour on screen tells that it was painted, not only loaded.
painted() { import -window root -crop 1x1+960+300 -depth 8 txt:- 2>/dev/null | grep -qi "#1D2433"; }
await "the test page on screen" 60 painted
import -window root "$artifacts/program.png" || fail "no screenshot"

kill -TERM "$pid"
await_end() { ! kill -0 "$pid" 2>/dev/null; }
deadline=$((SECONDS + 60))
until await_end; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the program did not end within 60s of SIGTERM"
  sleep 0.2
done
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status after SIGTERM"
echo "The program started, served the test page, answered and pushed over the bridge, and quit cleanly."
