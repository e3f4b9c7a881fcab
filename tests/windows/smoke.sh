#!/usr/bin/env bash
# The deployed Windows launcher (build-windows/deploy) under Wine against the demo content server:
# a start with a pavlora://install/<id> link installs the game into a Windows path, a second start
# hands its link to the first and exits with 0, the registry holds the link scheme for the deployed
# executable, and a close request ends the program with 0. Needs WINEPREFIX set (scripts/test-windows
# makes a private one) and a free display of its own (Xvfb -displayfd).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
: "${WINEPREFIX:?set WINEPREFIX to a private Wine folder}"
source /opt/pavlora-w64-tc/share/pavlora/wine-env.sh
deploy="$root/build-windows/deploy"
game=aurora-drift
# Each wait has a limit of its own: one budget for the whole test runs out under load in whatever
# wait comes last, however long the steps before it (package builds among them) took.
limit=${SMOKE_TIMEOUT:-180}
# A Windows program's exit code, as Windows gives it (the Unix status of a Wine process may be a kill).
run_windows=("$root/tests/windows/wine-run" "$root/build-windows/bin/winrun.exe")

work=$(mktemp -d)
first_pid="" xvfb_pid=""
fail() {
    echo "FAIL: $*" >&2
    for log in "$work"/*.log; do echo "--- $(basename "$log") (last lines):" >&2; tail -n 30 "$log" >&2; done
    exit 1
}
cleanup() {
    [ -n "$first_pid" ] && kill "$first_pid" 2>/dev/null || true
    # The Wine session goes before its display: a session left on a dead display takes in the next
    # test's programs, which then cannot start their windowing.
    wineserver -k >/dev/null 2>&1 || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    scripts/demo-server stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
wait_for() { # what, then a command that succeeds once it holds
    local what=$1; shift
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || fail "$what within $limit s (after $SECONDS s)"
        sleep 0.2
    done
}

# A Wine session that started without a display (wineboot, the offscreen suites) cannot open a
# window for anyone: the launcher starts the next session, on this test's display.
timeout "$limit" wineserver -w || fail "the Wine session before this test did not end"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
scripts/demo-server start "$port" >"$work/demo-server.log" 2>&1 || fail "the demo server did not start"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for "no display from Xvfb" test -s "$work/display"
export DISPLAY=":$(cat "$work/display")"

mkdir -p "$work/data"
export PAVLORA_DATA_DIR="$(winpath "$work/data")"
export PAVLORA_CONTENT_URL="http://127.0.0.1:$port" PAVLORA_ANALYTICS_URL="http://127.0.0.1:$port/capture/"
games="$work/data/Games"

"${run_windows[@]}" "$deploy/pavlora-launcher.exe" "pavlora://install/$game" >"$work/first.log" 2>&1 &
first_pid=$!
first_running() { kill -0 "$first_pid" 2>/dev/null || fail "the first instance ended early"; }
installed() { first_running; [ -s "$games/$game/.etag" ]; }
wait_for "no installation from the link" installed
grep -q "Protocolo 'pavlora' detectado nos argumentos iniciais" "$work/first.log" ||
    fail "the link among the first start's arguments was not taken"
# The folder the launcher names is a Windows one, on a drive letter.
games_windows=$(winpath "$games")
grep -qiF "${games_windows//\\//}/$game/.etag" "$work/first.log" || fail "the log names no Windows path of the game's folder"

timeout "$limit" "${run_windows[@]}" "$deploy/pavlora-launcher.exe" "pavlora://install/$game" >"$work/second.log" 2>&1 ||
    fail "the second start ended with $?"
grep -q "App já está rodando" "$work/second.log" || fail "the second start did not find the first"
handed() { first_running; grep -q "Recebido foco de outra instância" "$work/first.log"; }
wait_for "the first instance got no link from the second" handed

command_key='HKCU\Software\Classes\pavlora\shell\open\command'
"${run_windows[@]}" reg query "$command_key" /ve >"$work/reg.txt" 2>&1 || fail "no registry key $command_key"
grep -qF "\"$(winpath "$deploy/pavlora-launcher.exe")\" \"%1\"" "$work/reg.txt" ||
    fail "the registry's command is not the deployed executable: $(cat "$work/reg.txt")"

# Wine's taskkill without /F asks the windows to close, as the close button does. A request the
# launcher never took (it logs each one) is asked again, as a player clicks again, and counted in
# the result, so that a lost request shows; a launcher that took none in the limit fails.
close_requests=0
request_close() {
    close_requests=$((close_requests + 1))
    "$WINE" taskkill /IM pavlora-launcher.exe >>"$work/taskkill.log" 2>&1 || true
    close_sent=$SECONDS
}
close_taken() {
    grep -q "Tentativa de fechar janela" "$work/first.log" && return 0
    # Ended already (its log can lag behind): its exit code below says whether that was clean.
    kill -0 "$first_pid" 2>/dev/null || return 0
    [ $((SECONDS - close_sent)) -lt 15 ] || request_close
    return 1
}
request_close
wait_for "the launcher took no close request" close_taken
ended() { ! kill -0 "$first_pid" 2>/dev/null; }
wait_for "the launcher did not end after the close request" ended
status=0
wait "$first_pid" || status=$?
first_pid=""
[ "$status" -eq 0 ] || fail "the launcher ended with $status"
echo "PASS: the Windows launcher installed $game from a link into $(winpath "$games"), took a second start's link, registered the scheme and closed cleanly (close requests sent: $close_requests)"
