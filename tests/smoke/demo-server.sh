#!/usr/bin/env bash
# scripts/demo-server as a person uses it: start on a free port, status, a request, stop, status.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
fail() { echo "FAIL: $*" >&2; scripts/demo-server stop >/dev/null 2>&1 || true; exit 1; }
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
trap 'scripts/demo-server stop >/dev/null 2>&1 || true' EXIT

scripts/demo-server start "$port" || fail "start failed"
scripts/demo-server status | grep -q "running at http://127.0.0.1:$port/" || fail "status does not name the port"
body=$(curl -s --noproxy '*' --max-time 10 "http://127.0.0.1:$port/content/data/projects.json") ||
    fail "the catalogue is not served"
python3 -c 'import json, sys; assert json.load(sys.stdin)["projects"]' <<<"$body" || fail "the catalogue is not JSON"
capture=$(curl -s --noproxy '*' --max-time 10 -X POST -d '{}' "http://127.0.0.1:$port/capture/")
[ "$capture" = '{"status":1}' ] || fail "the capture endpoint answered: $capture"
# A second start while it runs changes nothing.
scripts/demo-server start "$port" | grep -q "already running" || fail "a second start did not notice the first"
scripts/demo-server stop | grep -q stopped || fail "stop failed"
status=0
scripts/demo-server status >/dev/null || status=$?
[ "$status" -eq 3 ] || fail "status after stop exited with $status, not 3"
curl -s --noproxy '*' --max-time 5 -o /dev/null "http://127.0.0.1:$port/" && fail "still answering after stop"
echo "demo-server: start, status, serve, stop"
