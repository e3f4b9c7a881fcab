#!/usr/bin/env bash
# tests/windows/wine-run, the way the Windows tests read a program's exit code: each code, a crash
# and arguments with spaces, quotes and backslashes come through as the program had them; and a
# program that exited with 0 but whose Unix side is held at its exit (strace delays the exit call)
# still reads as 0, where Wine's own status is its server's SIGKILL (137). Needs WINEPREFIX set.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
: "${WINEPREFIX:?set WINEPREFIX to a private Wine folder}"
source /opt/pavlora-w64-tc/share/pavlora/wine-env.sh
run_windows=("$root/tests/windows/wine-run" "$root/build-windows/bin/winrun.exe")
fake="$root/build-windows/bin/pavlora-fake-program.exe"
work=$(mktemp -d)
keeper_pid=""
cleanup() {
    [ -n "$keeper_pid" ] && kill "$keeper_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
status_of() { local status=0; "$@" >"$work/out" 2>"$work/err" || status=$?; echo "$status"; }

# arguments, then the status wine-run must end with
while IFS='|' read -r arguments expected; do
    read -ra words <<<"$arguments"
    got=$(status_of "${run_windows[@]}" "$fake" "${words[@]}")
    [ "$got" = "$expected" ] || fail "$arguments: ended with $got, expected $expected ($(cat "$work/err"))"
done <<'TABLE'
--exit=0|0
--exit=3|3
--exit=255|255
--exit=256|255
--crash|5
TABLE

for argument in 'two words' 'a "quoted" word' 'ends with \' 'C:\Games\' '' 'tab	inside'; do
    got=$(status_of "${run_windows[@]}" "$fake" "$argument")
    [ "$got" = 0 ] || fail "[$argument]: ended with $got"
    first=$(head -n 1 "$work/out")
    [ "$first" = "$argument" ] || fail "[$argument] reached the program as [$first]"
done

# The session stays up meanwhile, so only the test's own processes are traced and held.
mkfifo "$work/keep"
"$WINE" build-windows/bin/holdfile.exe <"$work/keep" >"$work/keeper.out" 2>&1 &
keeper_pid=$!
exec 3>"$work/keep"
deadline=$((SECONDS + 120))
until grep -q HOLDING "$work/keeper.out"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the Wine session did not start"
    sleep 0.2
done
held=(strace -f -qq -o /dev/null -e trace=exit_group -e inject=exit_group:delay_enter=2000000)
got=$(status_of "${held[@]}" "$WINE" "$fake" --exit=0)
[ "$got" = 137 ] || fail "a held exit under plain Wine ended with $got, not Wine's kill (137): the test holds nothing"
got=$(status_of "${held[@]}" "${run_windows[@]}" "$fake" --exit=0)
[ "$got" = 0 ] || fail "a held exit through wine-run ended with $got ($(grep -v dispatch_event "$work/err"))"
exec 3>&-
wait "$keeper_pid" || true
keeper_pid=""
echo "PASS: wine-run ends with each Windows exit code, passes arguments whole, and reads 0 where Wine's status is a kill"
