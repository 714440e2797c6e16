#!/usr/bin/env bash
# End-to-end tests of the Windows executable, run under Wine in a fresh prefix of its own.
#
#   run_wine_tests.sh <zidura.exe> <linux zidura> <make_disc>
#
# Drive letters are mapped onto disc folders made by make_disc. The Windows program must find
# the disc from every form of the drive argument, print every message as a Windows console
# shows it (the insert-disc message in Shift-JIS, lines ending in \r\n) and write the same
# files, byte for byte, as the Linux build writes from the same folder.
#
# Without Wine the tests are skipped, unless ZIDURA_REQUIRE_WINE=1 (as in CI) makes that a failure.
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 <zidura.exe> <linux zidura> <make_disc>" >&2
    exit 2
fi
exe=$(realpath "$1")
linux=$(realpath "$2")
make_disc=$(realpath "$3")

wine=$(command -v wine64 || command -v wine || true)
if [ -z "$wine" ] || ! command -v wineboot >/dev/null || ! command -v wineserver >/dev/null; then
    if [ "${ZIDURA_REQUIRE_WINE:-0}" = 1 ]; then
        echo "wine tests: wine is not installed (Debian: wine64, wine)" >&2
        exit 1
    fi
    echo "wine tests: SKIPPED, wine is not installed (Debian: wine64, wine)"
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zidura-wine.XXXXXX")
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
# No Mono or Gecko: a console program needs neither, and installing them is what makes a new
# prefix slow.
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "wine tests: preparing a Wine prefix"
timeout 300 wineboot --init >/dev/null 2>&1
timeout 60 wineserver --wait >/dev/null 2>&1 || true

failures=0
checks=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() { checks=$((checks + 1)); }

# map <letter> <folder>: the folder appears as drive <letter>.
map() { ln -sfn "$2" "$WINEPREFIX/dosdevices/$1:"; }

# run_win <dir> <out> <args...>: runs the Windows program in <dir>, standard output to <out>.
run_win() {
    local dir=$1 out=$2
    shift 2
    mkdir -p "$dir"
    (cd "$dir" && timeout 120 "$wine" "$exe" "$@" >"$out" 2>/dev/null) && status=0 || status=$?
}

# run_linux <dir> <out> <args...>
run_linux() {
    local dir=$1 out=$2
    shift 2
    mkdir -p "$dir"
    (cd "$dir" && "$linux" "$@" >"$out") && status=0 || status=$?
}

# expect_output <name> <file> <expected status> <got status> <printf format of the bytes>
expect_output() {
    local name=$1 file=$2 want_status=$3 got_status=$4 format=$5
    # shellcheck disable=SC2059
    printf "$format" >"$work/expected"
    if ! cmp -s "$file" "$work/expected"; then
        fail "$name: output differs"
        echo "  expected: $(od -An -c "$work/expected" | tr -s ' ' | head -c 300)"
        echo "  got:      $(od -An -c "$file" | tr -s ' ' | head -c 300)"
    elif [ "$got_status" != "$want_status" ]; then
        fail "$name: exit status $got_status, expected $want_status"
    else
        pass
    fi
}

# same_files <name> <linux dir> <windows dir>: the same file names with the same bytes.
same_files() {
    local name=$1 a=$2 b=$3
    local listed_a listed_b
    listed_a=$(cd "$a" && ls)
    listed_b=$(cd "$b" && ls)
    if [ -z "$listed_a" ]; then
        fail "$name: the Linux build wrote no file"
    elif [ "$listed_a" != "$listed_b" ]; then
        fail "$name: files differ: linux [$(echo "$listed_a" | tr '\n' ' ')]" \
            "windows [$(echo "$listed_b" | tr '\n' ' ')]"
    elif ! diff -r -q "$a" "$b" >/dev/null; then
        fail "$name: $(diff -r -q "$a" "$b" | head -3)"
    else
        pass
    fi
}

# ---- Disc folders ---------------------------------------------------------------------------
"$make_disc" --pictures 12 --seed 7 "$work/made" >/dev/null
archive=$(find "$work/made" -maxdepth 1 -iname ROZURE.DEZ | head -1)
[ -n "$archive" ] || { echo "make_disc wrote no archive" >&2; exit 1; }

# A disc of each number, holding its marker and the archive.
for n in 1 2 3 4; do
    mkdir -p "$work/disc$n"
    printf 'DISK0%d\r\n' "$n" >"$work/disc$n/DISK0$n"
    cp "$archive" "$work/disc$n/ROZURE.DEZ"
done
# Markers 2 and 3 but not 1: disc 2.
mkdir -p "$work/disc23"
printf 'DISK02\r\n' >"$work/disc23/DISK02"
printf 'DISK03\r\n' >"$work/disc23/DISK03"
cp "$archive" "$work/disc23/ROZURE.DEZ"
mkdir -p "$work/no_archive" "$work/no_marker"
printf 'DISK01\r\n' >"$work/no_archive/DISK01"
cp "$archive" "$work/no_marker/ROZURE.DEZ"

insert_disc='Tawn Hollow Rain\x82\xccDISK\x82\xf0\x93\xfc\x82\xea\x82\xc4\x89\xba\x82\xb3\x82\xa2\x81\x42\r\n'

# ---- Messages -------------------------------------------------------------------------------
echo "wine tests: messages"
run_win "$work/run/usage" "$work/usage.out"
expect_output "no argument: usage" "$work/usage.out" 1 "$status" 'zidura <CD-DRIVE> <FLAG>\r\n    flag:b|p'

map s "$work/no_marker"
run_win "$work/run/no_marker" "$work/no_marker.out" S:
expect_output "no marker: insert-disc message in Shift-JIS" "$work/no_marker.out" 1 "$status" "$insert_disc"

run_win "$work/run/unmapped" "$work/unmapped.out" Y
expect_output "unmapped drive: insert-disc message" "$work/unmapped.out" 1 "$status" "$insert_disc"

run_win "$work/run/empty_argument" "$work/empty_argument.out" ""
expect_output "empty argument: insert-disc message" "$work/empty_argument.out" 1 "$status" "$insert_disc"

map r "$work/no_archive"
run_win "$work/run/no_archive" "$work/no_archive.out" R:
expect_output "no archive: open error" "$work/no_archive.out" 1 "$status" 'file open error![R:\\ROZURE.DEZ]\r\n'
if [ -n "$(find "$work/run/usage" "$work/run/no_marker" "$work/run/no_archive" -mindepth 1)" ]; then
    fail "a failed run left files behind"
else
    pass
fi

# ---- Conversions, compared with the Linux build --------------------------------------------
# compare <name> <drive argument> <folder> <flag or empty>
compare() {
    local name=$1 drive=$2 folder=$3 flag=$4
    local args_win=("$drive") args_linux=("$folder")
    if [ -n "$flag" ]; then
        args_win+=("$flag")
        args_linux+=("$flag")
    fi
    run_linux "$work/run/$name.linux" "$work/$name.linux.out" "${args_linux[@]}"
    local linux_status=$status
    run_win "$work/run/$name.win" "$work/$name.win.out" "${args_win[@]}"
    if [ "$linux_status" != 0 ] || [ "$status" != 0 ]; then
        fail "$name: exit status linux $linux_status, windows $status"
        return
    fi
    # The console in text mode ends every line in \r\n; progress lines end in \r alone.
    perl -pe 's/\n/\r\n/' "$work/$name.linux.out" >"$work/$name.expected.out"
    if ! cmp -s "$work/$name.expected.out" "$work/$name.win.out"; then
        fail "$name: console output differs from the Linux build's (\\n as \\r\\n)"
        echo "  linux:   $(tail -c 60 "$work/$name.expected.out" | od -An -c | tr -s ' ')"
        echo "  windows: $(tail -c 60 "$work/$name.win.out" | od -An -c | tr -s ' ')"
    else
        pass
    fi
    same_files "$name" "$work/run/$name.linux" "$work/run/$name.win"
}

echo "wine tests: discs 1 to 4, argument forms and output formats"
letters=(x A B C D)
for n in 1 2 3 4; do
    map q "$work/disc$n"
    compare "disc$n" Q "$work/disc$n" ""
    first=$(cd "$work/run/disc$n.win" && ls | head -1)
    case "$first" in
    "TAWN${letters[n]}"*) pass ;;
    *) fail "disc $n: output names begin ${first:0:5}, not TAWN${letters[n]}" ;;
    esac
done

map q "$work/disc3"
compare "drive_colon" "Q:" "$work/disc3" ""
compare "drive_colon_backslash" 'Q:\' "$work/disc3" ""
compare "drive_lower_case" "q" "$work/disc3" b
compare "pic" "Q:" "$work/disc3" p
compare "pic_word" 'Q:\' "$work/disc3" pic

map t "$work/disc23"
compare "markers_2_and_3" T "$work/disc23" ""
case "$(cd "$work/run/markers_2_and_3.win" && ls | head -1)" in
TAWNB*) pass ;;
*) fail "markers 2 and 3: disc 2 not chosen" ;;
esac

# An output file that cannot be created: a folder stands under its name.
first=$(cd "$work/run/disc3.win" && ls | head -1)
for side in linux win; do
    mkdir -p "$work/run/create_error.$side/$first"
done
run_linux "$work/run/create_error.linux" "$work/create_error.linux.out" "$work/disc3"
linux_status=$status
map q "$work/disc3"
run_win "$work/run/create_error.win" "$work/create_error.win.out" Q
perl -pe 's/\n/\r\n/' "$work/create_error.linux.out" >"$work/create_error.expected.out"
if [ "$linux_status" != 1 ] || [ "$status" != 1 ]; then
    fail "create error: exit status linux $linux_status, windows $status"
elif ! grep -q "file create errror.\[$first\]" "$work/create_error.win.out"; then
    fail "create error: no create message for $first"
elif ! cmp -s "$work/create_error.expected.out" "$work/create_error.win.out"; then
    fail "create error: console output differs from the Linux build's"
else
    pass
fi

# A file and a folder already standing where the first temporary file would go are left as
# they are (the temporary file is created anew under another name), and the pictures come out
# all the same.
echo "wine tests: a name taken in the output folder"
for side in linux win; do
    mkdir -p "$work/run/temp_taken.$side/$first.1.tmp"
    printf 'an earlier file' >"$work/run/temp_taken.$side/$first.tmp"
done
map q "$work/disc3"
compare "temp_taken" Q "$work/disc3" ""
if [ "$(cat "$work/run/temp_taken.win/$first.tmp")" != "an earlier file" ]; then
    fail "temp taken: the file at $first.tmp was written"
elif ! cmp -s "$work/run/temp_taken.win/$first" "$work/run/disc3.win/$first"; then
    fail "temp taken: $first differs from an ordinary run's"
else
    pass
fi

# An archive past 4 GiB: the made archive at its start, another one at 4 GiB and a hole between
# them (the file is sparse). The two differ, so that a seek that wraps around at 4 GiB shows.
# 64-bit seeks, sizes and percentages on Windows as on Linux.
echo "wine tests: an archive past 4 GiB"
"$make_disc" --pictures 5 --seed 8 "$work/made_far" >/dev/null
far=$(find "$work/made_far" -maxdepth 1 -iname ROZURE.DEZ | head -1)
mkdir -p "$work/large"
printf 'DISK01\r\n' >"$work/large/DISK01"
cp "$archive" "$work/large/ROZURE.DEZ"
dd if="$far" of="$work/large/ROZURE.DEZ" bs=1M seek=4096 conv=notrunc status=none
map q "$work/large"
compare "past_4_GiB" Q "$work/large" ""
rm -f "$work/large/ROZURE.DEZ"

pic_files=$(find "$work/run/pic.win" -name '*.PIC' | wc -l)
echo "wine tests: $checks checks passed, $failures failed; the p flag wrote $pic_files PIC files"
[ "$failures" -eq 0 ]
