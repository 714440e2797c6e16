#!/usr/bin/env bash
# The Windows program's names, console and Explorer behaviour, run under Wine in a fresh prefix
# whose code page is a Western one (1252), as most Windows machines outside Japan have it.
#
#   run_wine_console_tests.sh <zidura.exe> <linux zidura> <make_disc>
#
# - Its manifest asks for the UTF-8 code page, so that folders and files with names outside the
#   machine's code page (Japanese here) are found and written, and messages show them as they
#   are: UTF-8 bytes when output is redirected.
# - Redirected, the bytes are what they always were: the insert-disc message in Shift-JIS,
#   lines ending in \r\n.
# - On a console, text goes as UTF-16 and shows as the right characters. Wine gives a program
#   started from a terminal a console of its own, as Explorer does: run under `script`, the
#   program sees a console no other process shares, tells what it does, puts the pictures of a
#   drive beside itself and waits for Enter. Started through cmd, it shares the console and
#   behaves as in any script.
#
# Without Wine (or `script`) the tests are skipped, unless ZIDURA_REQUIRE_WINE=1 makes that a
# failure.
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 <zidura.exe> <linux zidura> <make_disc>" >&2
    exit 2
fi
exe=$(realpath "$1")
linux=$(realpath "$2")
make_disc=$(realpath "$3")

wine=$(command -v wine64 || command -v wine || true)
if [ -z "$wine" ] || ! command -v wineboot >/dev/null || ! command -v wineserver >/dev/null ||
    ! command -v script >/dev/null; then
    if [ "${ZIDURA_REQUIRE_WINE:-0}" = 1 ]; then
        echo "wine console tests: wine or script is not installed (Debian: wine64, wine, bsdutils)" >&2
        exit 1
    fi
    echo "wine console tests: SKIPPED, wine or script is not installed"
    exit 0
fi

# shellcheck source=tests/wine/prefix.sh
. "$(dirname "$0")/prefix.sh"
prefix_start "wine console tests" "$(mktemp -d "${TMPDIR:-/tmp}/zidura-wine-console.XXXXXX")"

# run_tty <dir> <out> <program and args...>: on a terminal of its own, which Wine makes the
# program's console, with Enter typed in; <out> gets what the terminal showed, without the
# terminal's control sequences and carriage returns.
run_tty() {
    local dir=$1 out=$2 command
    shift 2
    mkdir -p "$dir"
    command=$(printf '%q ' "$wine" "$@")
    (cd "$dir" && printf '\n' | timeout 120 script -qec "$command" /dev/null >"$out.raw" 2>/dev/null) &&
        status=0 || status=$?
    perl -pe 's/\e\[[0-9;?]*[A-Za-z]//g; s/\r//g' "$out.raw" >"$out"
}

# expect <name> <condition...>: the condition is a command that succeeds.
expect() {
    local name=$1
    shift
    if "$@"; then pass; else fail "$name"; fi
}
has() { grep -qaF -- "$2" "$1"; }
lacks() { ! grep -qaF -- "$2" "$1"; }

# ---- The program and the prefix -------------------------------------------------------------
echo "wine console tests: manifest and code page"
expect "manifest: the UTF-8 code page" has "$exe" \
    '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>'
expect "manifest: run as the user who starts it" has "$exe" 'level="asInvoker"'
acp=$(timeout 60 "$wine" reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP \
    2>/dev/null | tr -d '\r' | awk '$1 == "ACP" { print $3 }')
if [ "$acp" = 932 ] || [ "$acp" = 65001 ] || [ -z "$acp" ]; then
    fail "the prefix's code page is '$acp', not a Western one: the tests would prove nothing"
else
    pass
fi

# ---- Discs and folders with Japanese names -------------------------------------------------
"$make_disc" --pictures 6 --seed 11 "$work/made" >/dev/null
archive=$(find "$work/made" -maxdepth 1 -iname ROZURE.DEZ | head -1)
disc="$work/ディスク・三"
mkdir -p "$disc"
printf 'DISK03\r\n' >"$disc/DISK03"
cp "$archive" "$disc/ROZURE.DEZ"
empty="$work/空のディスク"
mkdir -p "$empty"
map q "$disc"
map s "$empty"

insert_disc_sjis='Tawn Hollow Rain\x82\xccDISK\x82\xf0\x93\xfc\x82\xea\x82\xc4\x89\xba\x82\xb3\x82\xa2\x81\x42\r\n'
insert_disc_utf8='Tawn Hollow RainのDISKを入れて下さい。'

echo "wine console tests: redirected output"
wine_run "$work/run/no_marker" "$work/no_marker.out" "$exe" S:
printf "$insert_disc_sjis" >"$work/expected"
expect "redirected: the insert-disc message in Shift-JIS, status 1" \
    bash -c "cmp -s '$work/no_marker.out' '$work/expected' && [ $status = 1 ]"

# The Linux build's run of the same disc, to compare with.
mkdir -p "$work/run/linux"
(cd "$work/run/linux" && "$linux" "$disc" >"$work/linux.out")
perl -pe 's/\n/\r\n/' "$work/linux.out" >"$work/linux.crlf"

# A Japanese -o folder, made with its parent, given as a full path.
out_jp="$work/出力/ディスク3"
wine_run "$work/run/o_full" "$work/o_full.out" "$exe" -o "$(winpath "$out_jp")" Q:
expect "-o with a Japanese full path: status 0" [ "$status" = 0 ]
expect "-o with a Japanese full path: console bytes as the Linux build's" \
    cmp -s "$work/o_full.out" "$work/linux.crlf"
expect "-o with a Japanese full path: the Linux build's files" \
    diff -r -q "$work/run/linux" "$out_jp"
expect "-o with a Japanese full path: nothing in the current folder" \
    bash -c "[ -z \"\$(ls -A '$work/run/o_full')\" ]"

# A Japanese current folder, and a relative Japanese -o inside it.
here="$work/run/作業フォルダ"
wine_run "$here" "$work/cwd.out" "$exe" Q
expect "a Japanese current folder: the Linux build's files" diff -r -q "$work/run/linux" "$here"
wine_run "$here" "$work/o_rel.out" "$exe" -o "絵 🎨" Q
expect "a relative Japanese -o: the Linux build's files" diff -r -q "$work/run/linux" "$here/絵 🎨"

# Messages name the folder as it is: its UTF-8 bytes when redirected.
blocker="$work/ファイル.txt"
printf 'x' >"$blocker"
wine_run "$work/run/not_folder" "$work/not_folder.out" "$exe" -o "$(winpath "$blocker")" Q:
printf 'not a folder![%s]\r\n' "$(winpath "$blocker")" >"$work/expected"
expect "-o names a Japanese file: the message shows its name in UTF-8, status 1" \
    bash -c "cmp -s '$work/not_folder.out' '$work/expected' && [ $status = 1 ]"

taken="$work/塞がれた"
first=$(cd "$work/run/linux" && ls | head -1)
# A folder at the final name takes no file; one at the temporary name is simply passed by.
mkdir -p "$taken/$first"
wine_run "$work/run/create_error" "$work/create_error.out" "$exe" -o "$(winpath "$taken")" Q:
expect "a file that cannot be created in a Japanese folder: the message shows the folder" \
    bash -c "grep -qaF 'file create errror.[$(winpath "$taken")' '$work/create_error.out' && [ $status = 1 ]"

# ---- The console ----------------------------------------------------------------------------
echo "wine console tests: a console of the program's own"
app="$work/app"
mkdir -p "$app"
cp "$exe" "$app/zidura.exe"

run_tty "$work/run/tty_no_marker" "$work/tty_no_marker.out" "$app/zidura.exe" S:
expect "console: the insert-disc message as the right characters, status 1" \
    bash -c "grep -qaF '$insert_disc_utf8' '$work/tty_no_marker.out' && [ $status = 1 ]"
expect "console: no Shift-JIS bytes" lacks "$work/tty_no_marker.out.raw" "$(printf '\x82\xcc')"
expect "console of its own: waits for Enter" has "$work/tty_no_marker.out" \
    "Press Enter to close this window."

run_tty "$work/run/tty_usage" "$work/tty_usage.out" "$app/zidura.exe"
expect "double-click: usage, how to drop a disc, and a wait for Enter" bash -c \
    "grep -qaF 'flag:b|p' '$work/tty_usage.out' && grep -qaF 'drop its image' '$work/tty_usage.out' &&
     grep -qaF 'Press Enter' '$work/tty_usage.out' && [ $status = 1 ]"

run_tty "$work/run/tty_drive" "$work/tty_drive.out" "$app/zidura.exe" 'Q:\'
expect "drive dropped: status 0" [ "$status" = 0 ]
expect "drive dropped: says which disc and where the pictures go" bash -c \
    "grep -qaF 'Tawn Hollow Rain disc 3, from Q:\\' '$work/tty_drive.out' &&
     grep -qaF 'The pictures go into $(winpath "$app")\\disc3' '$work/tty_drive.out'"
expect "drive dropped: the pictures beside the program, in disc3" \
    diff -r -q "$work/run/linux" "$app/disc3"
expect "drive dropped: nothing in the folder it was started in" \
    bash -c "[ -z \"\$(ls -A '$work/run/tty_drive')\" ]"
expect "drive dropped: completed, then the wait for Enter" bash -c \
    "grep -qaF 'completed!' '$work/tty_drive.out' && grep -qaF 'Press Enter' '$work/tty_drive.out'"

# A disc folder dropped onto the program: the pictures go into a new folder beside it, named
# after it, and nothing into the folder Explorer started the program in.
run_tty "$work/run/tty_folder" "$work/tty_folder.out" "$app/zidura.exe" "$(winpath "$disc")"
expect "folder dropped: status 0" [ "$status" = 0 ]
expect "folder dropped: says where the pictures go" \
    has "$work/tty_folder.out" "The pictures go into $(winpath "$disc") pictures"
expect "folder dropped: the pictures beside it, in '<folder> pictures'" \
    diff -r -q "$work/run/linux" "$disc pictures"
expect "folder dropped: nothing in the folder it was started in" \
    bash -c "[ -z \"\$(ls -A '$work/run/tty_folder')\" ]"

# Started from cmd, the console is shared: no announcement, no wait, the current folder.
run_tty "$work/run/tty_shared" "$work/tty_shared.out" cmd /c "$(winpath "$app/zidura.exe")" Q
expect "shared console: status 0, files in the current folder" bash -c \
    "[ $status = 0 ] && diff -r -q '$work/run/linux' '$work/run/tty_shared'"
expect "shared console: no announcement and no wait" bash -c \
    "! grep -qaE 'Press Enter|The pictures go' '$work/tty_shared.out' &&
     grep -qaF 'completed!' '$work/tty_shared.out'"
run_tty "$work/run/tty_shared_name" "$work/tty_shared_name.out" cmd /c \
    "$(winpath "$app/zidura.exe")" -o "$(winpath "$blocker")" Q
expect "shared console: a Japanese name in a message as the right characters" \
    has "$work/tty_shared_name.out" "not a folder![$(winpath "$blocker")]"

echo "wine console tests: $checks checks passed, $failures failed"
[ "$failures" -eq 0 ]
