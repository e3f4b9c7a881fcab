#!/usr/bin/env bash
# The Windows stage without its toolchain: in a scratch copy of the scripts (the real ones, with
# only the unpacked prefix's place moved into the scratch folder and the package installation left
# out), scripts/test-windows must fail with a message naming where it looked, never skip or go on,
# when the archive is missing, does not match its checksum, or only a prefix from another archive is
# there; a prefix stamped with the expected checksum is taken without an archive.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$scratch/err" ] && sed 's/^/  | /' "$scratch/err" >&2; exit 1; }

clone="$scratch/clone"
mkdir -p "$clone/scripts" "$scratch/prefix"
for script in test-windows package-windows build-windows setup-windows; do
    cp "$root/scripts/$script" "$clone/scripts/"
done
printf '#!/usr/bin/env bash\nexit 0\n' >"$clone/scripts/setup"
chmod +x "$clone/scripts/"*
sed -i "s|^prefix=/opt/pavlora-w64-tc\$|prefix=$scratch/prefix|" "$clone/scripts/setup-windows"
grep -q "^prefix=$scratch/prefix\$" "$clone/scripts/setup-windows" || fail "setup-windows names its prefix differently now"
expected=$(sed -n 's/^expected=//p' "$clone/scripts/setup-windows")
[[ "$expected" =~ ^[0-9a-f]{64}$ ]] || fail "no expected checksum in setup-windows"
echo "not the toolchain" >"$scratch/wrong.tar.zst"

# case | PAVLORA_W64_ARCHIVE | the prefix's stamp | status: fails or passes | what stderr says
while IFS='|' read -r name archive stamp outcome message; do
    rm -f "$scratch/prefix/.pavlora-archive-sha256"
    [ "$stamp" = none ] || echo "${stamp/EXPECTED/$expected}" >"$scratch/prefix/.pavlora-archive-sha256"
    status=0
    (cd "$clone" && PAVLORA_W64_ARCHIVE="${archive/SCRATCH/$scratch}" scripts/setup-windows) \
        >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
    case "$outcome" in
        fails) [ "$status" -ne 0 ] || fail "$name: setup-windows passed" ;;
        passes) [ "$status" -eq 0 ] || fail "$name: setup-windows failed with $status" ;;
    esac
    [ -z "$message" ] || grep -qF -- "${message/SCRATCH/$scratch}" "$scratch/err" || fail "$name: no \"$message\" on stderr"
done <<'TABLE'
missing archive|SCRATCH/nowhere/pavlora-w64-tc.tar.zst|none|fails|the Windows toolchain archive pavlora-w64-tc.tar.zst is missing
missing archive names each place|SCRATCH/nowhere/pavlora-w64-tc.tar.zst|none|fails|setup-windows:   SCRATCH/nowhere/pavlora-w64-tc.tar.zst
missing archive says what to do|SCRATCH/nowhere/pavlora-w64-tc.tar.zst|none|fails|set PAVLORA_W64_ARCHIVE to where it is
prefix from another archive|SCRATCH/nowhere/pavlora-w64-tc.tar.zst|0000000000000000000000000000000000000000000000000000000000000000|fails|holds no prefix unpacked from the expected archive
archive of another checksum|SCRATCH/wrong.tar.zst|none|fails|refusing it
prefix from the expected archive|SCRATCH/nowhere/pavlora-w64-tc.tar.zst|EXPECTED|passes|
TABLE

# The whole stage stops there, with the message, before it builds or runs anything under Wine.
rm -f "$scratch/prefix/.pavlora-archive-sha256"
status=0
(cd "$clone" && PAVLORA_W64_ARCHIVE="$scratch/nowhere/pavlora-w64-tc.tar.zst" scripts/test-windows) \
    >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
[ "$status" -ne 0 ] || fail "scripts/test-windows passed without its toolchain"
grep -qF "toolchain archive pavlora-w64-tc.tar.zst is missing" "$scratch/err" || fail "scripts/test-windows failed without saying why"
! grep -q "Windows tests under Wine" "$scratch/out" || fail "scripts/test-windows went on to the Wine tests"
echo "PASS: without its toolchain the Windows stage fails and says where it looked"
