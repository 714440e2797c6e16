#!/usr/bin/env bash
# The Windows program's names, console and Explorer behaviour, run under Wine in a fresh prefix
# whose code page is a Western one (1252), as most Windows machines outside Japan have it.
#
#   run_wine_console_tests.sh <zidura.exe> <linux zidura> <make_disc> [<faultfs>]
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
# - Several items dropped at once are converted one after the other; a place where no folder
#   can be made sends the pictures into the user's Pictures folder (shown read-only through
#   faultfs, since the tests may run as root, whom permissions do not stop); Enter pressed during
#   a run does not close the window at its end; a DLL lying beside the program is never loaded.
# - A folder of pictures dropped with its disc, in either order, puts them back: the "(edited)"
#   image and its .xdelta beside the disc, which xdelta3 applies to the disc's file; dropped
#   alone, it asks for the disc.
#
# Without Wine (or `script`) the tests are skipped, unless ZIDURA_REQUIRE_WINE=1 makes that a
# failure. Without faultfs (or FUSE) the read-only cases are skipped, unless
# ZIDURA_REQUIRE_FUSE=1.
set -euo pipefail

if [ $# -ne 3 ] && [ $# -ne 4 ]; then
    echo "usage: $0 <zidura.exe> <linux zidura> <make_disc> [<faultfs>]" >&2
    exit 2
fi
exe=$(realpath "$1")
linux=$(realpath "$2")
make_disc=$(realpath "$3")
faultfs=${4:+$(realpath "$4")}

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
# program's console; <out> gets what the terminal showed, without the terminal's control
# sequences and carriage returns. Enter is typed only some seconds after "Press Enter" shows,
# as a person reads the window first; `tty_waited` is then 1 when the program was still there
# to take it, 0 when it had ended by itself (or never asked).
tty_ended=$work/tty.ended
tty_enter_sent=$work/tty.enter_sent
type_enter_after_wait() {
    local raw=$1
    trap '' PIPE
    # The prompt, or the end of a program that does not wait (its console shared).
    for _ in $(seq 1000); do
        grep -qa 'Press Enter' "$raw" 2>/dev/null && break
        [ -e "$tty_ended" ] && return 0
        sleep 0.1
    done
    sleep 3
    date +%s.%N >"$tty_enter_sent"
    printf '\n' 2>/dev/null || true
    for _ in $(seq 100); do
        [ -e "$tty_ended" ] && break
        sleep 0.1
    done
}
# The program's end as the terminal's shell saw it, against the moment Enter was typed.
ended_after_enter() {
    [ -s "$tty_enter_sent" ] && [ -s "$tty_ended" ] &&
        awk -v a="$(cat "$tty_ended")" -v b="$(cat "$tty_enter_sent")" 'BEGIN { exit !(a >= b) }'
}
run_tty() {
    local dir=$1 out=$2 command
    shift 2
    mkdir -p "$dir"
    rm -f "$out.raw" "$tty_ended" "$tty_enter_sent"
    # A wide terminal, so that no line of the program's is wrapped; the end stamped as soon as
    # the program has gone.
    command="stty cols 500 2>/dev/null; $(printf '%q ' "$wine" "$@"); s=\$?; date +%s.%N >$(printf '%q' "$tty_ended"); exit \$s"
    (cd "$dir" && type_enter_after_wait "$out.raw" | timeout 120 script -qec "$command" /dev/null >"$out.raw" 2>/dev/null) &&
        status=0 || status=$?
    perl -pe 's/\e\[[0-9;?]*[A-Za-z]//g; s/\r//g' "$out.raw" >"$out"
    if ended_after_enter; then tty_waited=1; else tty_waited=0; fi
}
# waits <name> <out>: the window said "Press Enter" and stayed until Enter was typed.
waits() {
    expect "$1: waits for Enter, and stays until it is typed" \
        bash -c "grep -qaF 'Press Enter to close this window.' '$2' && [ $tty_waited = 1 ]"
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
waits "console of its own, no disc in it" "$work/tty_no_marker.out"

run_tty "$work/run/tty_usage" "$work/tty_usage.out" "$app/zidura.exe"
expect "double-click: usage, how to drop a disc, and a wait for Enter" bash -c \
    "grep -qaF 'flag:b|p' '$work/tty_usage.out' && grep -qaF 'drop its image' '$work/tty_usage.out' &&
     grep -qaF 'drop their folder together with the disc' '$work/tty_usage.out' &&
     grep -qaF 'Press Enter' '$work/tty_usage.out' && [ $status = 1 ]"
waits "double-click" "$work/tty_usage.out"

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
waits "drive dropped" "$work/tty_drive.out"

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
waits "folder dropped" "$work/tty_folder.out"

# A disc image dropped, an .iso and a .cue naming it, each into a folder beside it.
images="$work/images dropped"
mkdir -p "$images"
master=$(command -v genisoimage || command -v xorriso || true)
if [ -z "$master" ]; then
    fail "images dropped: neither genisoimage nor xorriso found (Debian: genisoimage)"
else
    case "$master" in
    *xorriso) "$master" -as mkisofs -quiet -o "$images/disc3.iso" "$disc" ;;
    *) "$master" -quiet -o "$images/disc3.iso" "$disc" ;;
    esac
    printf 'FILE "disc3.iso" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n' \
        >"$images/sheet3.cue"
fi
for image in disc3.iso sheet3.cue; do
    run_tty "$work/run/tty_$image" "$work/tty_$image.out" "$app/zidura.exe" \
        "$(winpath "$images/$image")"
    expect "$image dropped: status 0, the pictures beside it" bash -c \
        "[ $status = 0 ] && diff -r -q '$work/run/linux' '$images/${image%.*}'"
    waits "$image dropped" "$work/tty_$image.out"
done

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

# ---- Several discs dropped at once -----------------------------------------------------------
echo "wine console tests: several discs dropped at once, the archive dropped"
# The second one on drive P: no path is ever taken for the format flag.
mkdir -p "$work/drive_p/disc 3 (copy)"
cp "$disc"/* "$work/drive_p/disc 3 (copy)/"
map p "$work/drive_p"
first_drop="$work/dropped one"
cp -r "$disc" "$first_drop"
run_tty "$work/run/tty_two" "$work/tty_two.out" "$app/zidura.exe" "$(winpath "$first_drop")" \
    'P:\disc 3 (copy)'
expect "two dropped: status 0" [ "$status" = 0 ]
expect "two dropped: the first one's pictures beside it" diff -r -q "$work/run/linux" "$first_drop pictures"
expect "two dropped: the second one's pictures beside it, BMP files" \
    diff -r -q "$work/run/linux" "$work/drive_p/disc 3 (copy) pictures"
expect "two dropped: one summary line per disc, then one wait" bash -c \
    "grep -qaxF 'completed![$(winpath "$first_drop")]' '$work/tty_two.out' &&
     grep -qaxF 'completed![P:\\disc 3 (copy)]' '$work/tty_two.out' &&
     [ \$(grep -caF 'Press Enter' '$work/tty_two.out') = 1 ]"
waits "two dropped" "$work/tty_two.out"

# Three at once, a disc image among them.
rm -rf "$first_drop pictures" "$images/sheet3"
run_tty "$work/run/tty_three" "$work/tty_three.out" "$app/zidura.exe" "$(winpath "$first_drop")" \
    'P:\disc 3 (copy)' "$(winpath "$images/sheet3.cue")"
expect "three dropped: status 0, three summary lines" bash -c \
    "[ $status = 0 ] && [ \$(grep -caF 'completed![' '$work/tty_three.out') = 3 ] &&
     diff -r -q '$work/run/linux' '$images/sheet3'"
waits "three dropped" "$work/tty_three.out"

# One of them no disc: the others are converted, the summary tells which, and the status is 1.
run_tty "$work/run/tty_mixed" "$work/tty_mixed.out" "$app/zidura.exe" "$(winpath "$empty")" \
    "$(winpath "$first_drop")"
expect "a drop with no disc among them: status 1, the other converted, both in the summary" \
    bash -c "[ $status = 1 ] && grep -qaxF 'not completed![$(winpath "$empty")]' '$work/tty_mixed.out' &&
     grep -qaxF 'completed![$(winpath "$first_drop")]' '$work/tty_mixed.out'"
waits "a drop with no disc among them" "$work/tty_mixed.out"

# A folder dropped alone that holds no disc: the insert-disc line, and a line naming it.
run_tty "$work/run/tty_empty" "$work/tty_empty.out" "$app/zidura.exe" "$(winpath "$empty")"
expect "a folder dropped that is no disc: status 1, the insert-disc line, then the folder named" \
    bash -c "[ $status = 1 ] && grep -qaxF '$insert_disc_utf8' '$work/tty_empty.out' &&
     grep -qaxF 'no disc found![$(winpath "$empty")]' '$work/tty_empty.out'"

# The archive itself dropped: its folder's disc, into a folder beside that folder.
archive_drop="$work/archive dropped"
cp -r "$disc" "$archive_drop"
run_tty "$work/run/tty_archive" "$work/tty_archive.out" "$app/zidura.exe" \
    "$(winpath "$archive_drop")\\ROZURE.DEZ"
expect "archive dropped: status 0, the pictures beside its folder" bash -c \
    "[ $status = 0 ] && diff -r -q '$work/run/linux' '$archive_drop pictures'"
waits "archive dropped" "$work/tty_archive.out"

# ---- A folder of pictures dropped with its disc ---------------------------------------------
echo "wine console tests: a folder of pictures dropped with its disc"
# One of the disc's pictures as zidura wrote it, painted over in one flat colour: that codes
# into fewer tokens than the picture had, so it fits its entry's sectors.
edit="$work/edited pictures"
mkdir -p "$edit"
edited_picture=$(cd "$work/run/linux" && ls | head -1)
cp "$work/run/linux/$edited_picture" "$edit/"
perl -e 'open my $f, "+<:raw", $ARGV[0] or die; local $/; my $b = <$f>;
    my $at = unpack("V", substr($b, 10, 4)); substr($b, $at) = "\x40" x (length($b) - $at);
    seek $f, 0, 0; print $f $b; close $f' "$edit/$edited_picture"
printf 'notes' >"$edit/notes.txt"

# put_back_checks <name> <out> <source> <image> <patch> <changed file of the image>: the image
# and the patch made, the patch turning the source into the image's changed file, the window's
# lines and the wait.
put_back_checks() {
    local name=$1 out=$2 source=$3 image=$4 patch=$5 changed=$6
    # The progress line stays where the terminal's lines are kept apart from it: the next line
    # writes over it in a window.
    sed 's/^ *[0-9]*%( *[0-9]*)//' "$out" >"$out.lines"
    out=$out.lines
    expect "$name: status 0, the (edited) image and its .xdelta beside the disc" \
        bash -c "[ $status = 0 ] && [ -e '$image' ] && [ -s '$patch' ]"
    rm -f "$work/patched"
    expect "$name: xdelta3 turns the source into the changed file, byte for byte" bash -c \
        "xdelta3 -d -s '$source' '$patch' '$work/patched' && cmp -s '$work/patched' '$changed' &&
         ! cmp -s '$source' '$changed'"
    expect "$name: the window names where the image and the patch go" bash -c \
        "grep -qaxF 'The pictures of $(winpath "$edit") go into $(winpath "$image")' '$out' &&
         grep -qaxF 'The patch goes into $(winpath "$patch")' '$out'"
    expect "$name: the replace lines, the closing completed! line, then the wait" bash -c \
        "grep -qaF 'picture replaced![$edited_picture, entry ' '$out' &&
         grep -qaxF '1 other files skipped![$(winpath "$edit")]' '$out' &&
         grep -v '^\$' '$out' | grep -B1 -aF 'Press Enter' | head -1 |
             grep -qa '^completed! pictures replaced: 1, showing replaced pixels: '"
    waits "$name" "$out"
}

# The pictures, then an .iso: the new .iso beside it.
put_back="$work/put back"
mkdir -p "$put_back"
cp "$images/disc3.iso" "$put_back/disc3.iso"
run_tty "$work/run/tty_put_iso" "$work/tty_put_iso.out" "$app/zidura.exe" "$(winpath "$edit")" \
    "$(winpath "$put_back/disc3.iso")"
put_back_checks "pictures and an .iso dropped" "$work/tty_put_iso.out" "$put_back/disc3.iso" \
    "$put_back/disc3 (edited).iso" "$put_back/disc3 (edited).xdelta" "$put_back/disc3 (edited).iso"
mkdir -p "$work/run/put_iso_linux"
"$linux" -o "$work/run/put_iso_linux" "$put_back/disc3 (edited).iso" >/dev/null || true
expect "pictures and an .iso dropped: the edited picture changed, every other one as it was" \
    bash -c "! cmp -s '$work/run/linux/$edited_picture' '$work/run/put_iso_linux/$edited_picture' &&
     diff -r -q -x '$edited_picture' '$work/run/linux' '$work/run/put_iso_linux' >/dev/null"

# The .iso, then the pictures, with the outputs of the drop before still there: made anew and
# put in place of them, nothing else left beside them.
printf 'older' >"$put_back/disc3 (edited).iso"
cp "$put_back/disc3 (edited).xdelta" "$work/first.xdelta" 2>/dev/null || true
printf 'older' >"$put_back/disc3 (edited).xdelta"
run_tty "$work/run/tty_put_iso_again" "$work/tty_put_iso_again.out" "$app/zidura.exe" \
    "$(winpath "$put_back/disc3.iso")" "$(winpath "$edit")"
put_back_checks "an .iso and pictures dropped, over the older outputs" \
    "$work/tty_put_iso_again.out" "$put_back/disc3.iso" "$put_back/disc3 (edited).iso" \
    "$put_back/disc3 (edited).xdelta" "$put_back/disc3 (edited).iso"
expect "over the older outputs: the same patch, and no other file beside them" bash -c \
    "cmp -s '$work/first.xdelta' '$put_back/disc3 (edited).xdelta' &&
     [ \"\$(cd '$put_back' && ls | tr '\n' '|')\" = 'disc3 (edited).iso|disc3 (edited).xdelta|disc3.iso|' ]"

# A cue sheet: the new sheet and its data file named after it, the patch of the data file.
cue_dir="$work/put back cue"
mkdir -p "$cue_dir"
cp "$images/disc3.iso" "$images/sheet3.cue" "$cue_dir/"
run_tty "$work/run/tty_put_cue" "$work/tty_put_cue.out" "$app/zidura.exe" \
    "$(winpath "$cue_dir/sheet3.cue")" "$(winpath "$edit")"
put_back_checks "a cue sheet and pictures dropped" "$work/tty_put_cue.out" "$cue_dir/disc3.iso" \
    "$cue_dir/sheet3 (edited).cue" "$cue_dir/sheet3 (edited).xdelta" "$cue_dir/sheet3 (edited).iso"
expect "a cue sheet and pictures dropped: the new sheet names its new data file" \
    has "$cue_dir/sheet3 (edited).cue" 'FILE "sheet3 (edited).iso" BINARY'

# A disc folder: the new archive in a folder beside it, the patch of its ROZURE.DEZ.
run_tty "$work/run/tty_put_folder" "$work/tty_put_folder.out" "$app/zidura.exe" \
    "$(winpath "$disc")" "$(winpath "$edit")"
put_back_checks "a disc folder and pictures dropped" "$work/tty_put_folder.out" \
    "$disc/ROZURE.DEZ" "$disc (edited)" "$disc (edited).xdelta" "$disc (edited)/ROZURE.DEZ"

# A CHD: the image is made all the same, as the sheet and .bin a CHD is written as; the patch
# is not, and the window says so.
chd_dir="$work/put back chd"
mkdir -p "$chd_dir"
if chdman createcd -i "$images/sheet3.cue" -o "$chd_dir/disc3.chd" >/dev/null 2>&1; then
    run_tty "$work/run/tty_put_chd" "$work/tty_put_chd.out" "$app/zidura.exe" \
        "$(winpath "$chd_dir/disc3.chd")" "$(winpath "$edit")"
    expect "a CHD and pictures dropped: status 0, the sheet and .bin made, no patch" bash -c \
        "[ $status = 0 ] && [ -s '$chd_dir/disc3 (edited).cue' ] && [ -s '$chd_dir/disc3 (edited).bin' ] &&
         [ ! -e '$chd_dir/disc3 (edited).xdelta' ]"
    expect "a CHD and pictures dropped: the refusal, then the replace lines" bash -c \
        "grep -qaxF 'patch only against the uncompressed image a player holds![$(winpath "$chd_dir/disc3.chd")]' '$work/tty_put_chd.out' &&
         grep -qa '^completed! pictures replaced: 1,' '$work/tty_put_chd.out' &&
         ! grep -qaF 'The patch goes into' '$work/tty_put_chd.out'"
    waits "a CHD and pictures dropped" "$work/tty_put_chd.out"
else
    fail "a CHD and pictures dropped: chdman made no CHD (Debian: mame-tools)"
fi

# The pictures alone: they need their disc, and nothing is made.
run_tty "$work/run/tty_pictures_alone" "$work/tty_pictures_alone.out" "$app/zidura.exe" \
    "$(winpath "$edit")"
expect "pictures dropped alone: status 1, the line asking for the disc, no insert-disc line" \
    bash -c "[ $status = 1 ] &&
     grep -qaxF 'pictures need their disc too![$(winpath "$edit")] drop the folder together with the disc' '$work/tty_pictures_alone.out' &&
     ! grep -qaF '$insert_disc_utf8' '$work/tty_pictures_alone.out' &&
     [ \"\$(ls -A '$edit' | tr '\n' '|')\" = '$edited_picture|notes.txt|' ]"
waits "pictures dropped alone" "$work/tty_pictures_alone.out"

# ---- Enter pressed during a run -------------------------------------------------------------
echo "wine console tests: Enter pressed during a run"
"$make_disc" --pictures 3000 --seed 12 "$work/made_long" >/dev/null
long_disc="$work/long disc"
mkdir -p "$long_disc"
printf 'DISK02\r\n' >"$long_disc/DISK02"
cp "$(find "$work/made_long" -maxdepth 1 -iname ROZURE.DEZ | head -1)" "$long_disc/ROZURE.DEZ"
# Enter as soon as the run has begun, then again 3 s after the wait has shown: the window must
# still be there for the second one. (Wine's console under `script` may drop a key typed while
# nothing reads; Windows keeps it, which the program discards before it waits.) The end is
# stamped by the terminal's shell the moment the program has gone.
out=$work/tty_enter.out
rm -f "$tty_ended" "$tty_enter_sent" "$out.raw"
command="stty cols 500 2>/dev/null; $(printf '%q ' "$wine" "$app/zidura.exe" "$(winpath "$long_disc")"); date +%s.%N >$(printf '%q' "$tty_ended")"
mkdir -p "$work/run/tty_enter"
(
    cd "$work/run/tty_enter"
    {
        trap '' PIPE
        for _ in $(seq 600); do grep -qa 'disc 2, from' "$out.raw" 2>/dev/null && break; sleep 0.1; done
        printf '\n' 2>/dev/null || true
        grep -qa 'completed!' "$out.raw" && echo "the run was over before Enter was typed" >"$work/enter_late"
        type_enter_after_wait "$out.raw"
    } | timeout 120 script -qec "$command" /dev/null >"$out.raw" 2>/dev/null
) || true
if [ ! -s "$tty_enter_sent" ]; then
    fail "Enter during a run: the wait never showed"
elif [ -e "$work/enter_late" ]; then
    fail "Enter during a run: the run was too short to type Enter during it"
elif ! ended_after_enter; then
    fail "Enter during a run: the window closed before Enter was pressed after the run"
else
    pass
fi
expect "Enter during a run: the pictures all the same" bash -c \
    "grep -qaF 'completed!' '$out.raw' && compgen -G '$long_disc pictures/TAWNB*' >/dev/null"

# ---- A place where no folder can be made ------------------------------------------------------
if [ -z "$faultfs" ] || [ ! -e /dev/fuse ] || ! command -v fusermount3 >/dev/null; then
    if [ "${ZIDURA_REQUIRE_FUSE:-0}" = 1 ]; then
        fail "read-only place: faultfs, /dev/fuse or fusermount3 missing"
    else
        echo "wine console tests: read-only place SKIPPED (no faultfs or FUSE)"
    fi
else
    echo "wine console tests: dropped from a read-only place"
    ro_source=$work/ro_source
    ro=$work/read-only
    mkdir -p "$ro_source/app" "$ro"
    cp -r "$disc" "$ro_source/disc"
    cp "$exe" "$ro_source/app/zidura.exe"
    "$faultfs" "$ro_source" "$ro" >"$work/faultfs.log" 2>&1 || fail "read-only place: faultfs did not mount"
    before_cleanup='fusermount3 -u "$ro" 2>/dev/null || true'
    pictures_unix() { timeout 30 "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
    # A folder dropped: its pictures go into the Pictures folder, and the window says where.
    run_tty "$work/run/tty_ro" "$work/tty_ro.out" "$app/zidura.exe" "$(winpath "$ro/disc")"
    said=$(sed -n 's/^The pictures go into \(.*\) (\(.*\) cannot be made)$/\1/p' "$work/tty_ro.out")
    expect "read-only place: status 0, the window names the folder beside it" bash -c \
        "[ $status = 0 ] && grep -qaF '($(winpath "$ro/disc") pictures cannot be made)' '$work/tty_ro.out'"
    case "$said" in
    *'\Pictures\disc pictures') pass ;;
    *) fail "read-only place: the pictures go into '$said', not the Pictures folder" ;;
    esac
    expect "read-only place: the pictures in the Pictures folder" \
        diff -r -q "$work/run/linux" "$(pictures_unix "$said")"
    # A drive dropped onto the program lying in a folder it cannot write to (Program Files, say).
    run_tty "$work/run/tty_ro_drive" "$work/tty_ro_drive.out" "$ro/app/zidura.exe" 'Q:\'
    said=$(sed -n 's/^The pictures go into \(.*\) (\(.*\) cannot be made)$/\1/p' "$work/tty_ro_drive.out")
    expect "read-only program folder, drive dropped: into the Pictures folder" bash -c \
        "[ $status = 0 ] && [ -n '$said' ] && diff -r -q '$work/run/linux' \"\$(timeout 30 '$wine' winepath -u '$said' | tr -d '\r')\""
    fusermount3 -u "$ro" 2>/dev/null || true
    before_cleanup=''
fi

# ---- A DLL lying beside the program -------------------------------------------------------------
echo "wine console tests: DLLs beside the program are never loaded"
cc=$(command -v x86_64-w64-mingw32-gcc || true)
objdump=$(command -v x86_64-w64-mingw32-objdump || true)
if [ -z "$cc" ] || [ -z "$objdump" ]; then
    fail "planted DLL: x86_64-w64-mingw32-gcc or -objdump not found (Debian: gcc-mingw-w64-x86-64)"
else
    planted=$work/planted
    mkdir -p "$planted"
    cp "$exe" "$planted/zidura.exe"
    # A stand-in whose loading leaves <its path>.loaded behind, with the functions libcdio takes
    # from WINMM, so that a program importing them would load it.
    cat >"$work/stand_in.c" <<'C'
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID unused) {
    (void)unused;
    if (reason == DLL_PROCESS_ATTACH) {
        char path[MAX_PATH + 8];
        DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
        lstrcpyA(path + n, ".loaded");
        CloseHandle(CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL));
    }
    return TRUE;
}
__declspec(dllexport) DWORD WINAPI mciSendCommandA(UINT a, UINT b, DWORD_PTR c, DWORD_PTR d) {
    (void)a; (void)b; (void)c; (void)d;
    return 1;
}
__declspec(dllexport) BOOL WINAPI mciGetErrorStringA(DWORD e, LPSTR t, UINT n) {
    (void)e; (void)t; (void)n;
    return FALSE;
}
C
    # Every import that is not among the DLLs Windows always takes from System32 gets one, and
    # so does WINMM, which libcdio calls.
    known='KERNEL32|MSVCRT|UCRTBASE|ADVAPI32|USER32|SHELL32|GDI32|OLE32|OLEAUT32|COMBASE|RPCRT4|SECHOST|SHLWAPI|WS2_32|NTDLL|API-MS-WIN-[A-Z0-9-]+'
    stand_ins=$( { echo WINMM.dll; "$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p'; } |
        grep -viE "^($known)\.DLL$" | tr 'A-Z' 'a-z' | sort -u)
    for dll in $stand_ins; do
        "$cc" -shared -o "$planted/$dll" "$work/stand_in.c" || fail "planted DLL: $dll not built"
    done
    printf '#include <windows.h>\nint main(void) { char t[8]; return mciGetErrorStringA(0, t, 8); }\n' \
        >"$work/importer.c"
    "$cc" -o "$planted/importer.exe" "$work/importer.c" -lwinmm || fail "planted DLL: importer not built"
    planted_overrides="mscoree,mshtml=;$(echo "$stand_ins" | sed 's/\.dll$//' | paste -sd, -)=n,b"
    for args in "-V" "Q:"; do
        (cd "$planted" && WINEDLLOVERRIDES=$planted_overrides timeout 120 "$wine" "$planted/zidura.exe" \
            $args >"$work/planted.out" 2>&1) || true
        loaded=$(cd "$planted" && ls ./*.loaded 2>/dev/null || true)
        expect "planted DLL: zidura.exe $args loads none of: $(echo $stand_ins)" [ -z "$loaded" ]
    done
    # The stand-in is one Wine would load: a program that imports WINMM does.
    (cd "$planted" && WINEDLLOVERRIDES=$planted_overrides timeout 120 "$wine" "$planted/importer.exe" \
        >/dev/null 2>&1) || true
    expect "planted DLL: a program importing WINMM loads the stand-in" \
        bash -c "compgen -G '$planted/*.loaded' >/dev/null"
fi

echo "wine console tests: $checks checks passed, $failures failed"
[ "$failures" -eq 0 ]
