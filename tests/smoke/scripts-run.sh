#!/usr/bin/env bash
# The README's run command as a newcomer types it: scripts/run on a free port, without a display
# (so under its own virtual X server, session bus and password store). It passes once the launcher
# has fetched the catalogue from the demo server and reported its start to the demo's capture
# endpoint; the launcher is then ended and the demo server must have been stopped with it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
logs="$root/demo/run/logs"
deadline=$((SECONDS + ${SMOKE_TIMEOUT:-240}))

fail() {
    echo "FAIL: $*" >&2
    [ -f "$out" ] && { echo "--- scripts/run output (last lines):" >&2; tail -n 40 "$out" >&2; }
    exit 1
}

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
out=$(mktemp)
data=$(mktemp -d)
# A runtime folder of its own: the single-instance socket lives there, and another launcher of
# this user (a test running beside this one) must not be taken for a running instance.
runtime=$(mktemp -d)
chmod 700 "$runtime"
run_pid=""
session=""
cleanup() {
    # Everything scripts/run started is in its session, which may outlive the script itself.
    if [ -n "$session" ] && pgrep -s "$session" >/dev/null 2>&1; then
        pkill -TERM -s "$session" 2>/dev/null || true
        sleep 1
        pkill -KILL -s "$session" 2>/dev/null || true
    fi
    scripts/demo-server stop >/dev/null 2>&1 || true
    rm -rf "$out" "$data" "$runtime"
}
trap cleanup EXIT

# Counts of what the logs held before this run, so only this run's lines count.
lines_of() { [ -f "$1" ] && wc -l <"$1" || echo 0; }
access_before=$(lines_of "$logs/access.log")
capture_before=$(lines_of "$logs/capture.log")

env -u DISPLAY -u WAYLAND_DISPLAY PAVLORA_DEMO_PORT="$port" PAVLORA_DATA_DIR="$data" XDG_RUNTIME_DIR="$runtime" \
    setsid scripts/run >"$out" 2>&1 </dev/null &
run_pid=$!
session=$run_pid

new_lines() { tail -n +"$(($2 + 1))" "$1" 2>/dev/null || true; }
until new_lines "$logs/access.log" "$access_before" | grep -q 'GET /content/data/projects.json' &&
      new_lines "$logs/capture.log" "$capture_before" | grep -q 'POST /capture/'; do
    kill -0 "$run_pid" 2>/dev/null || fail "scripts/run ended before the launcher had started"
    [ "$SECONDS" -lt "$deadline" ] || fail "no catalogue request and start report within the time limit"
    sleep 1
done
grep -q -- '--- APP STARTING ---' "$out" || fail "the launcher's first line is missing"
scripts/demo-server status >/dev/null || fail "the demo server is not running while the launcher runs"

# Ending the launcher ends scripts/run, which stops the demo server.
# The launcher itself (its process name, cut to 15 characters), not a wrapper whose command line
# merely names it.
launcher=$(pgrep -s "$session" -x 'pavlora-launche' | head -n 1 || true)
[ -n "$launcher" ] || fail "no launcher process in the scripts/run session"
kill -TERM "$launcher"
for _ in $(seq 30); do
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 1
done
kill -0 "$run_pid" 2>/dev/null && fail "scripts/run did not end with the launcher"
run_pid=""
for _ in $(seq 10); do
    pgrep -s "$session" >/dev/null || break
    sleep 1
done
left=$(pgrep -a -s "$session" || true)
[ -z "$left" ] || fail "processes of scripts/run outlived it: $left"
status=0
scripts/demo-server status >/dev/null || status=$?
[ "$status" -eq 3 ] || fail "the demo server still runs after scripts/run ended (status $status)"
echo "scripts/run: the launcher fetched the catalogue, reported its start and stopped with the demo server"
