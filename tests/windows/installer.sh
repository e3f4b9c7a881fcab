#!/usr/bin/env bash
# The Windows installer under Wine (scripts/package-windows): a silent install puts the program,
# the entry, the uninstaller, the Start-menu entry and the link scheme in place and runs the launcher
# with "--veloapp-install"; the entry starts the installed version; a newer installer over it is an
# update ("--veloapp-updated"); the uninstaller runs "--veloapp-uninstall" and removes everything.
# The hook calls are seen as the "Velopack" events at an analytics endpoint of the test's own.
# Needs WINEPREFIX set to a private Wine folder (scripts/test-windows makes one).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
: "${WINEPREFIX:?set WINEPREFIX to a private Wine folder}"
source /opt/pavlora-w64-tc/share/pavlora/wine-env.sh
# Each wait has a limit of its own: one budget for the whole test runs out under load in whatever
# wait comes last, however long the steps before it (package builds among them) took.
limit=${INSTALLER_TIMEOUT:-180}
# A Windows program's exit code, as Windows gives it (the Unix status of a Wine process may be a kill).
run_windows=("$root/tests/windows/wine-run" "$root/build-windows/bin/winrun.exe")
work=$(mktemp -d)
capture_pid=""
fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/capture.log" ] && { echo "--- events:" >&2; cat "$work/capture.log" >&2; }
    exit 1
}
cleanup() {
    [ -n "$capture_pid" ] && kill "$capture_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
wait_for() {
    local what=$1; shift
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || fail "$what within $limit s (after $SECONDS s)"
        sleep 0.2
    done
}

# A session of an earlier test (one on a display that has gone, above all) would take in this test's
# programs: it ends first.
timeout "$limit" wineserver -w || fail "the Wine session before this test did not end"
python3 tests/windows/captureserver.py "$work/port" "$work/capture.log" &
capture_pid=$!
wait_for "no port from the capture server" test -s "$work/port"
touch "$work/capture.log"
export PAVLORA_ANALYTICS_URL="http://127.0.0.1:$(cat "$work/port")/capture/"
# No content server: the self-update check fails fast and only the hooks matter here.
export PAVLORA_CONTENT_URL="http://127.0.0.1:9" PAVLORA_DATA_DIR="$(winpath "$work/data")"
mkdir -p "$work/data"
hook_seen() { grep -Eq "\"action\" ?: ?\"$1\"" "$work/capture.log"; }

windows_of() { "$WINE" cmd /c echo "$1" | tr -d '\r'; }
unix_of() { "$WINE" winepath -u "$(windows_of "$1")" 2>/dev/null | tr -d '\r'; }
local_app_data=$(unix_of '%LOCALAPPDATA%')
inst_windows="$(windows_of '%LOCALAPPDATA%')\Programs\Pavlora Launcher"
app_data=$(unix_of '%APPDATA%')
inst="$local_app_data/Programs/Pavlora Launcher"
shortcut="$app_data/Microsoft/Windows/Start Menu/Programs/Pavlora Launcher.lnk"
[ -n "$local_app_data" ] && [ -n "$app_data" ] || fail "the Wine folder names no LOCALAPPDATA or APPDATA"
[ ! -e "$inst" ] || fail "this Wine folder has an installation already: the test needs a fresh one"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)
setup="dist/pavlora-launcher-$version-setup.exe"
[ -f "$setup" ] || fail "no installer $setup (scripts/package-windows makes it)"
# The newer version's installer is made before anything is timed.
next="${version%%.*}.$(( $(echo "$version" | cut -d. -f2) )).$(( $(echo "$version" | cut -d. -f3) + 1 ))"
PAVLORA_PACKAGE_VERSION="$next" scripts/package-windows >/dev/null

timeout "$limit" "${run_windows[@]}" "$root/$setup" /S || fail "the installer ended with $?"
for file in pavlora-launcher.exe uninstall.exe "app-$version/.complete" "app-$version/pavlora-launcher.exe" \
    "app-$version/Qt6Core.dll" "app-$version/plugins/platforms/qwindows.dll"; do
    [ -f "$inst/$file" ] || fail "the installation has no $file"
done
[ -f "$shortcut" ] || fail "no Start-menu entry"
"${run_windows[@]}" reg query 'HKCU\Software\Classes\pavlora\shell\open\command' /ve >"$work/reg.txt" 2>&1 ||
    fail "no link scheme in the registry"
grep -qF "\"$inst_windows\\pavlora-launcher.exe\" \"%1\"" "$work/reg.txt" ||
    fail "the link scheme does not start the entry: $(cat "$work/reg.txt")"
wait_for "no --veloapp-install call by the installer" hook_seen Install

# The entry starts the installed version with its own arguments and ends with its exit code.
timeout "$limit" "${run_windows[@]}" "$inst/pavlora-launcher.exe" --veloapp-obsolete || fail "the entry ended with $?"
wait_for "the entry handed no arguments to the installed version" hook_seen Obsolete

timeout "$limit" "${run_windows[@]}" "$root/dist/pavlora-launcher-$next-setup.exe" /S || fail "the update installer ended with $?"
[ -f "$inst/app-$next/.complete" ] || fail "the update did not install app-$next"
wait_for "no --veloapp-updated call by the update" hook_seen Update
"${run_windows[@]}" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\PavloraLauncher' /v DisplayVersion |
    tr -d '\r' | grep -q "REG_SZ    $next" || fail "the uninstall entry does not name $next"

# The uninstaller copies itself away and goes on alone.
timeout "$limit" "${run_windows[@]}" "$inst/uninstall.exe" /S || fail "the uninstaller ended with $?"
gone() { [ ! -e "$inst" ]; }
wait_for "the installation folder is still there" gone
wait_for "no --veloapp-uninstall call by the uninstaller" hook_seen Uninstall
[ ! -e "$shortcut" ] || fail "the Start-menu entry stayed"
! "${run_windows[@]}" reg query 'HKCU\Software\Classes\pavlora' >/dev/null 2>&1 || fail "the link scheme stayed in the registry"
! "${run_windows[@]}" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\PavloraLauncher' >/dev/null 2>&1 ||
    fail "the uninstall entry stayed in the registry"
rm -f "dist/pavlora-launcher-$next-setup.exe" "dist/pavlora-launcher-$next-update.zip" "dist/pavlora-launcher-$next-feed.json"
echo "PASS: installed $version, started it through the entry, updated to $next and uninstalled, under Wine"
