#!/usr/bin/env bash
# The Windows build of tools/deps_check.c run under Wine, in a fresh prefix of its own: the
# container and checksum libraries tools/build-mingw-deps.sh cross-builds are linked in
# statically and work, and the program imports only Windows' own DLLs.
#
#   run_deps_check.sh <zidura_deps_check.exe>
#
# Without Wine the check is skipped, unless ZIDURA_REQUIRE_WINE=1 (as in CI) makes that a failure.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 <zidura_deps_check.exe>" >&2
    exit 2
fi
exe=$(realpath "$1")

wine=$(command -v wine64 || command -v wine || true)
if [ -z "$wine" ] || ! command -v wineboot >/dev/null || ! command -v wineserver >/dev/null; then
    if [ "${ZIDURA_REQUIRE_WINE:-0}" = 1 ]; then
        echo "wine deps check: wine is not installed (Debian: wine64, wine)" >&2
        exit 1
    fi
    echo "wine deps check: SKIPPED, wine is not installed (Debian: wine64, wine)"
    exit 0
fi

# shellcheck source=tests/wine/prefix.sh
. "$(dirname "$0")/prefix.sh"
prefix_start "wine deps check" "$(mktemp -d "${TMPDIR:-/tmp}/zidura-wine-deps.XXXXXX")"

wine_run "$work/run" "$work/out" "$exe"
if [ "$status" -ne 0 ] || ! grep -q 'checks passed' "$work/out"; then
    fail "deps_check.exe: status $status"
    tr -d '\r' <"$work/out" | grep -v '^ok: ' | sed 's/^/  /'
    grep -v ':fixme:' "$work/out.err" | tail -5 | sed 's/^/  wine said: /'
else
    pass
fi

# The same DLLs as the program may import (tests/wine/run_wine_tests.sh): Windows' own.
objdump=$(command -v x86_64-w64-mingw32-objdump || true)
if [ -z "$objdump" ]; then
    fail "imports: x86_64-w64-mingw32-objdump not found (Debian: binutils-mingw-w64-x86-64)"
else
    imports=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u)
    system='KERNEL32|MSVCRT|UCRTBASE|API-MS-WIN-[A-Z0-9-]+|ADVAPI32|USER32|SHELL32'
    others=$(echo "$imports" | grep -vxE "($system)\.DLL" || true)
    if [ -z "$imports" ] || [ -n "$others" ]; then
        fail "imports: $(echo "$imports" | tr '\n' ' ')"
    else
        pass
    fi
fi

summary=$(tr -d '\r' <"$work/out" | tail -1)
echo "wine deps check: $summary; $checks checks passed, $failures failed"
[ "$failures" -eq 0 ]
