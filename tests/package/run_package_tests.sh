#!/usr/bin/env bash
# The release packages: what they hold, and that the program in each runs once unpacked.
#
#   run_package_tests.sh <zidura-<version>-win64.zip> <zidura_<version>_<arch>.deb> <version>
#
# The zip is unpacked into an otherwise empty folder and its zidura.exe run under Wine from
# there: it needs nothing beside it. The .deb is installed with dpkg and removed again where
# this runs as root on a machine without zidura (as CI does), and only unpacked elsewhere.
# Without Wine the zip's run is skipped, unless ZIDURA_REQUIRE_WINE=1.
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 <zip> <deb> <version>" >&2
    exit 2
fi
zip=$(realpath "$1")
deb=$(realpath "$2")
version=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/zidura-packages.XXXXXX")
cleanup() {
    [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
checks=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() { checks=$((checks + 1)); }

# ---- The Windows zip ------------------------------------------------------------------------
top="zidura-$version-win64"
listing=$(cd "$work" && cmake -E tar tf "$zip" | sort | tr '\n' ' ')
expected="$top/LICENSE $top/README.md $top/zidura.exe $top/zidura.txt "
if [ "$listing" = "$expected" ]; then pass; else fail "zip holds [$listing], not [$expected]"; fi
mkdir -p "$work/unzipped"
(cd "$work/unzipped" && cmake -E tar xf "$zip")
manual="$work/unzipped/$top/zidura.txt"
if grep -q "^SYNOPSIS" "$manual" 2>/dev/null; then
    pass
else
    fail "the zip's manual is not the man page as text"
fi
# A Windows text: every line ends in CR LF, every byte is ASCII, and it tells what dropping a disc
# onto the program does, with the Windows examples first.
lines=$(wc -l <"$manual")
crlf_lines=$(grep -c $'\r$' "$manual" || true)
if [ "$lines" -gt 0 ] && [ "$crlf_lines" = "$lines" ] && [ -z "$(tail -c 1 "$manual" | tr -d '\n')" ] &&
    ! LC_ALL=C grep -q '[^[:print:][:space:]]' "$manual"; then
    pass
else
    fail "the zip's manual: $crlf_lines of $lines lines end in CR LF, or a byte is not ASCII"
fi
# Its words as one line, whatever the widths the text was set in.
words=$(tr -s ' \r\n' '   ' <"$manual")
if grep -q '^DROPPING A DISC ONTO ZIDURA.EXE' "$manual" &&
    grep -qF 'the pictures go into a new folder beside what was dropped' <<<"$words" &&
    grep -qF 'Several items dropped at once' <<<"$words" &&
    grep -qF 'in your Pictures folder' <<<"$words" && grep -qF 'waits for Enter' <<<"$words"; then
    pass
else
    fail "the zip's manual says nothing of dropping a disc onto zidura.exe"
fi
windows_loop=$(sed -n '/^EXAMPLES/,$p' "$manual" | grep -n -m1 'for %n in' | cut -d: -f1 || true)
linux_mount=$(sed -n '/^EXAMPLES/,$p' "$manual" | grep -n -m1 '/media/cdrom' | cut -d: -f1 || true)
if [ -n "$windows_loop" ] && [ -n "$linux_mount" ] && [ "$windows_loop" -lt "$linux_mount" ]; then
    pass
else
    fail "the zip's manual gives no Windows examples before the Linux ones"
fi

wine=$(command -v wine64 || command -v wine || true)
if [ -n "$wine" ] && command -v wineboot >/dev/null; then
    export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    timeout 300 wineboot --init >/dev/null 2>&1
    out=$(cd "$work/unzipped/$top" && timeout 120 "$wine" zidura.exe --version 2>/dev/null) &&
        status=0 || status=$?
    if [ "$status" = 0 ] && [ "$out" = "zidura $version"$'\r' ]; then
        pass
    else
        fail "the zip's zidura.exe --version: status $status, [$out]"
    fi
elif [ "${ZIDURA_REQUIRE_WINE:-0}" = 1 ]; then
    fail "wine is not installed (Debian: wine64, wine)"
else
    echo "package tests: the zip's program not run, wine is not installed"
fi

# ---- The Debian package ---------------------------------------------------------------------
if [ "$(dpkg-deb -f "$deb" Package)" = zidura ] && dpkg-deb -f "$deb" Depends | grep -q libc6; then
    pass
else
    fail "the .deb names no package or no dependency: $(dpkg-deb -f "$deb" Package Depends)"
fi
if [ "$(id -u)" = 0 ] && ! dpkg-query -W zidura >/dev/null 2>&1; then
    if dpkg -i "$deb" >"$work/dpkg.out" 2>&1; then
        out=$(zidura --version) && status=0 || status=$?
        if [ "$status" = 0 ] && [ "$out" = "zidura $version" ] && [ "$(command -v zidura)" = /usr/bin/zidura ] &&
            [ -f /usr/share/man/man1/zidura.1.gz ]; then
            pass
        else
            fail "installed zidura --version: status $status, [$out]"
        fi
        dpkg -r zidura >/dev/null 2>&1 || fail "dpkg -r zidura"
    else
        fail "dpkg -i: $(tail -3 "$work/dpkg.out")"
    fi
else
    dpkg-deb -x "$deb" "$work/deb"
    out=$("$work/deb/usr/bin/zidura" --version) && status=0 || status=$?
    if [ "$status" = 0 ] && [ "$out" = "zidura $version" ]; then
        pass
    else
        fail "unpacked zidura --version: status $status, [$out]"
    fi
fi

echo "package tests: $checks checks passed, $failures failed"
[ "$failures" -eq 0 ]
