#!/usr/bin/env bash
# End-to-end tests of the Windows executable, run under Wine in a fresh prefix of its own.
#
#   run_wine_tests.sh <zidura.exe> <linux zidura> <make_disc> <make_images>
#
# Drive letters are mapped onto disc folders made by make_disc; folders and disc images made
# from them by make_images are also named by their Windows paths (Z:\...). The Windows program
# must find the disc from every form of the argument, print every message as a Windows console
# shows it (the insert-disc message in Shift-JIS, lines ending in \r\n) and write the same
# files, byte for byte, as the Linux build writes from the same folder or image.
#
# Without Wine the tests are skipped, unless ZIDURA_REQUIRE_WINE=1 (as in CI) makes that a failure.
set -euo pipefail

if [ $# -ne 4 ]; then
    echo "usage: $0 <zidura.exe> <linux zidura> <make_disc> <make_images>" >&2
    exit 2
fi
exe=$(realpath "$1")
linux=$(realpath "$2")
make_disc=$(realpath "$3")
make_images=$(realpath "$4")

wine=$(command -v wine64 || command -v wine || true)
if [ -z "$wine" ] || ! command -v wineboot >/dev/null || ! command -v wineserver >/dev/null; then
    if [ "${ZIDURA_REQUIRE_WINE:-0}" = 1 ]; then
        echo "wine tests: wine is not installed (Debian: wine64, wine)" >&2
        exit 1
    fi
    echo "wine tests: SKIPPED, wine is not installed (Debian: wine64, wine)"
    exit 0
fi

# shellcheck source=tests/wine/prefix.sh
. "$(dirname "$0")/prefix.sh"
prefix_start "wine tests" "$(mktemp -d "${TMPDIR:-/tmp}/zidura-wine.XXXXXX")"

# run_win <dir> <out> <args...>: runs the Windows program in <dir>, standard output to <out>.
run_win() {
    local dir=$1 out=$2
    shift 2
    wine_run "$dir" "$out" "$exe" "$@"
}

# show_run <out>: the end of what a run printed, and of what Wine said meanwhile, after a failure.
show_run() {
    echo "  printed: $(tail -c 300 "$1" | tr '\r\n' '  ')"
    if [ -s "$1.err" ]; then
        echo "  wine said:"
        grep -v '^[0-9a-f]*:fixme:' "$1.err" | tail -5 | sed 's/^/    /'
    fi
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
# compare <name> <windows argument> <linux argument> [<flag or option>...]: empty ones are left
# out.
compare() {
    local name=$1 drive=$2 folder=$3
    shift 3
    local args_win=("$drive") args_linux=("$folder") flag
    for flag in "$@"; do
        if [ -n "$flag" ]; then
            args_win+=("$flag")
            args_linux+=("$flag")
        fi
    done
    run_linux "$work/run/$name.linux" "$work/$name.linux.out" "${args_linux[@]}"
    local linux_status=$status
    run_win "$work/run/$name.win" "$work/$name.win.out" "${args_win[@]}"
    if [ "$linux_status" != 0 ] || [ "$status" != 0 ]; then
        fail "$name: exit status linux $linux_status, windows $status"
        echo "  linux printed: $(tail -c 300 "$work/$name.linux.out" | tr '\r\n' '  ')"
        show_run "$work/$name.win.out"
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

# ---- Folders named by their paths ------------------------------------------------------------
echo "wine tests: folders named by their paths"
compare "folder_path" "$(winpath "$work/disc4")" "$work/disc4" ""
compare "folder_path_trailing_backslash" "$(winpath "$work/disc4")\\" "$work/disc4" ""
compare "folder_extended_path" "\\\\?\\$(winpath "$work/disc2")" "$work/disc2" ""
mkdir -p "$work/lower"
printf 'DISK01\r\n' >"$work/lower/disk01"
cp "$archive" "$work/lower/rozure.dez"
compare "folder_lower_case_names" "$(winpath "$work/lower")" "$work/lower" ""
compare "png_folder" "$(winpath "$work/disc1")" "$work/disc1" -f png
# Relative to the current folder, $work/run/<name>.<side> on both sides.
compare "folder_relative_path" '..\..\disc2' "../../disc2" ""
# True UNC paths (\\server\share\disc1) take a network share, which a Wine prefix has not.

# fail_like <name> <windows argument> <linux argument> [<expected output>]: both runs fail with
# status 1, the Windows one printing what the Linux one prints with its argument given as the
# Windows one (or the expected output given), lines ending in \r\n, and both leave the same files.
fail_like() {
    local name=$1 win_arg=$2 linux_arg=$3
    run_linux "$work/run/$name.linux" "$work/$name.linux.out" "$linux_arg"
    local linux_status=$status
    run_win "$work/run/$name.win" "$work/$name.win.out" "$win_arg"
    if [ $# -ge 4 ]; then
        # shellcheck disable=SC2059
        printf "$4" >"$work/$name.expected.out"
    else
        grep -qF "$linux_arg" "$work/$name.linux.out" ||
            fail "$name: the Linux build's message does not name $linux_arg"
        FROM=$linux_arg TO=$win_arg perl -pe 's/\Q$ENV{FROM}\E/$ENV{TO}/g; s/\n/\r\n/' \
            "$work/$name.linux.out" >"$work/$name.expected.out"
    fi
    if [ "$linux_status" != 1 ] || [ "$status" != 1 ]; then
        fail "$name: exit status linux $linux_status, windows $status"
    elif ! cmp -s "$work/$name.expected.out" "$work/$name.win.out"; then
        fail "$name: output differs"
        echo "  expected: $(tail -c 120 "$work/$name.expected.out" | od -An -c | tr -s ' ')"
        echo "  got:      $(tail -c 120 "$work/$name.win.out" | od -An -c | tr -s ' ')"
    elif ! diff -r -q "$work/run/$name.linux" "$work/run/$name.win" >/dev/null; then
        fail "$name: files differ: $(diff -r -q "$work/run/$name.linux" "$work/run/$name.win" | head -3)"
    else
        pass
    fi
}

fail_like "folder_without_archive" "$(winpath "$work/no_archive")" "$work/no_archive" \
    "file open error![$(winpath "$work/no_archive" | sed 's/\\/\\\\/g')\\\\ROZURE.DEZ]\r\n"
fail_like "folder_without_marker" "$(winpath "$work/no_marker")" "$work/no_marker" "$insert_disc"

# The drive-letter forms keep their meaning beside a folder of the same name, and an argument
# that names nothing is still read by its first letter.
map q "$work/disc3"
mkdir -p "$work/run/letter_beside_folder.win/Q"
cp "$work/disc1"/* "$work/run/letter_beside_folder.win/Q/"
run_win "$work/run/letter_beside_folder.win" "$work/letter_beside_folder.out" Q
beside=$work/run/letter_beside_folder.win
if [ "$status" = 0 ] && compgen -G "$beside/TAWNC*" >/dev/null &&
    ! compgen -G "$beside/TAWNA*" >/dev/null; then
    pass
else
    fail "drive letter beside a folder Q: status $status, not drive Q's disc 3"
fi
compare "names_nothing" 'Q:\no\such\folder' "$work/disc3" ""

# ---- Disc images named by their paths -------------------------------------------------------
# source_folder <folder> <name>...: a disc folder of those files, the archive by its name (.dez
# in any case, ending "_1" where a version suffix is patched in), every other one a marker
# holding its own name.
source_folder() {
    local folder=$1 f
    shift
    mkdir -p "$folder"
    for f in "$@"; do
        case "$f" in
        *.[Dd][Ee][Zz] | *.[Dd][Ee][Zz]_1) cp "$archive" "$folder/$f" ;;
        *) printf '%s\r\n' "$f" >"$folder/$f" ;;
        esac
    done
}

# One line per image: name, disc letter of the output, files of the disc, the names its .iso
# is mastered with, the image's file name, and make_images' kind for it with its options. A kind
# make_images learns is one more line here.
echo "wine tests: disc images named by their paths"
# (The table comes on descriptor 3, so that no program run in the loop reads it.)
while read -r -u 3 name letter files names file kind options; do
    dir=$work/images/$name
    IFS=, read -r -a listed <<<"$files"
    source_folder "$dir/source" "${listed[@]}"
    iso=$dir/disc.iso
    image=$dir/$file
    "$make_images" iso "$dir/source" "$iso" "$names" || fail "$name: no .iso mastered"
    # Names ending "_1" get their version suffix ";1" in the Joliet tree.
    for f in "${listed[@]}"; do
        case "$f" in
        *_1) "$make_images" rename-joliet "$iso" "$f" "${f%_1};1" || fail "$name: $f not renamed" ;;
        esac
    done
    if [ "$kind" != iso ]; then
        # shellcheck disable=SC2086
        "$make_images" "$kind" "$iso" "$image" plain $options || fail "$name: no $kind made"
        rm -f "$iso"
    fi
    compare "image_$name" "$(winpath "$image")" "$image" ""
    if compgen -G "$work/run/image_$name.win/TAWN$letter*" >/dev/null; then
        pass
    else
        fail "image $name: no output name begins TAWN$letter"
    fi
done 3<<'IMAGES'
iso9660_names                     A DISK01,ROZURE.DEZ        plain     disc.iso iso
joliet_lower_case                 B disk02,disk03,rozure.dez joliet    disc.iso iso
joliet_version_suffix             D disk04_1,Rozure.Dez_1    joliet    disc.iso iso
rock_ridge_lower_case             C disk03,rozure.dez        rockridge disc.iso iso
cue_mode1                         A DISK01,ROZURE.DEZ        plain     disc.cue cue mode1
cue_mode1_audio_track             B disk02,rozure.dez        joliet    disc.cue cue mode1 300 150
cue_mode2_form1_audio_track       C DISK03,DISK04,ROZURE.DEZ plain     disc.cue cue mode2form1 200 0
toc_mode1                         B disk02,rozure.dez        joliet    disc.toc toc mode1
toc_mode2_form1                   D DISK04,ROZURE.DEZ        plain     disc.toc toc mode2form1
cue_mode1_2048                    A disk01,rozure.dez        joliet    disc.cue cue2048
toc_mode1_2048                    D DISK04,ROZURE.DEZ        plain     disc.toc toc2048
nero_track_at_once                A DISK01,ROZURE.DEZ        plain     disc.nrg nrg
nero_disc_at_once_raw             C DISK03,ROZURE.DEZ        plain     disc.nrg nrgraw mode2form1
bin_alone                         B DISK02,ROZURE.DEZ        plain     disc.bin bin mode1
bin_alone_joliet_version_suffix   C disk03_1,Rozure.Dez_1    joliet    disc.bin bin mode1
clonecd_img_rock_ridge_lower_case B disk02,rozure.dez        rockridge disc.ccd ccd mode1
clonecd_img                       A DISK01,ROZURE.DEZ        plain     disc.ccd ccd mode2form1
alcohol_mdf_subchannel            D DISK04,ROZURE.DEZ        plain     DISC.MDS mds mode1
raw_with_subchannel               C DISK03,ROZURE.DEZ        plain     disc.mdf mdf mode2form1
preservation_set_track_files      D DISK04,ROZURE.DEZ        plain     Disc4.cue tracks mode1
cue_naming_shift_jis_bin          B DISK02,ROZURE.DEZ        plain     disc.cue sjis mode2form1
clonecd_upper_case_img_and_sub    D DISK04,ROZURE.DEZ        plain     Disc4.ccd ccdfull mode1
alcohol_descriptor_upper_case_mdf D DISK04,ROZURE.DEZ        plain     Disc4.mds mdsfull mode2form1
nero_v1_disc_at_once_2448_audio   C DISK03,ROZURE.DEZ        plain     disc.nrg nrgdao1 mode1
nero_disc_at_once_2352_audio      A DISK01,ROZURE.DEZ        plain     disc.nrg nrgdao2 mode2form1
IMAGES
iso=$work/images/iso9660_names/disc.iso
compare "image_extended_path" "\\\\?\\$(winpath "$iso")" "$iso" ""
compare "image_relative_path" '..\..\images\cue_mode1\disc.cue' "../../images/cue_mode1/disc.cue" ""
compare "png_image" "$(winpath "$work/images/cue_mode1/disc.cue")" \
    "$work/images/cue_mode1/disc.cue" --format png

# A dump checked against a datafile made here from its files' hashes: verified as it is, and
# not once one byte of its .bin has changed.
echo "wine tests: --verify"
rom_hashes() {
    perl -MDigest::MD5 -MDigest::SHA -MCompress::Zlib -e 'local $/; open my $f, "<:raw", $ARGV[0] or die;
        my $b = <$f>; printf q(size="%d" crc="%08x" md5="%s" sha1="%s"), length($b), crc32($b),
        Digest::MD5::md5_hex($b), Digest::SHA::sha1_hex($b)' "$1"
}
verified=$work/images/cue_mode1
game='Tawn Hollow Rain (Japan) (Disc 1)'
cat >"$work/redump.dat" <<DAT
<?xml version="1.0"?>
<datafile>
  <game name="$game">
    <description>Tawn Hollow Rain (Disc 1)</description>
    <rom name="disc.cue" $(rom_hashes "$verified/disc.cue")/>
    <rom name="disc.bin" $(rom_hashes "$verified/disc.bin")/>
  </game>
</datafile>
DAT
run_win "$work/run/verify" "$work/verify.out" --verify "$(winpath "$work/redump.dat")" \
    "$(winpath "$verified/disc.cue")"
expect_output "--verify: the dat's dump" "$work/verify.out" 0 "$status" \
    "disc verified![$game] Tawn Hollow Rain (Disc 1)\r\n"
changed=$work/images/verify_changed
mkdir -p "$changed"
cp "$verified/disc.cue" "$verified/disc.bin" "$changed/"
printf 'X' | dd of="$changed/disc.bin" bs=1 seek=40000 conv=notrunc 2>/dev/null
run_win "$work/run/verify_changed" "$work/verify_changed.out" --verify "$(winpath "$work/redump.dat")" \
    "$(winpath "$changed/disc.cue")"
expect_output "--verify: one byte of the .bin changed" "$work/verify_changed.out" 1 "$status" \
    "file differs![disc.bin] from disc.bin of $game\r\ndisc not verified![$game] files that differ: 1, missing: 0\r\n"

# What cannot be read: the same message as on Linux, with the Windows path in it. (A device
# that holds no disc has no counterpart here: a drive is named by its letter and read as a
# folder.)
echo "wine tests: disc images that cannot be read"
broken=$work/broken
source_folder "$broken/no_markers" ROZURE.DEZ
source_folder "$broken/no_archive" DISK01 DISK02
source_folder "$broken/marker_folder" ROZURE.DEZ
source_folder "$broken/marker_folder/DISK01" DISK01
source_folder "$broken/whole" DISK01 ROZURE.DEZ
"$make_images" iso "$broken/no_markers" "$broken/iso_without_markers.iso"
"$make_images" cue "$broken/no_markers" "$broken/cue_without_markers.cue"
"$make_images" iso "$broken/marker_folder" "$broken/marker_is_a_folder.iso"
"$make_images" iso "$broken/no_archive" "$broken/iso_without_archive.iso"
"$make_images" cue "$broken/no_archive" "$broken/cue_without_archive.cue"
printf 'This is not a disc.\n' >"$broken/text_file.txt"
: >"$broken/empty_file.iso"
printf 'FILE "gone.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n' \
    >"$broken/cue_without_bin.cue"
head -c $((2352 * 300)) /dev/zero | tr '\0' '\021' >"$broken/audio_only.bin"
printf 'FILE "audio_only.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n' \
    >"$broken/audio_only.cue"
printf 'CD_ROM\nTRACK MODE1_RAW\nDATAFILE "gone.bin"\n' >"$broken/toc_without_bin.toc"
printf '[CloneCD]\r\nVersion=3\r\n' >"$broken/ccd_without_img.ccd"
head -c $((2048 * 40)) /dev/zero | tr '\0' 'Z' >"$broken/blocks.iso"
"$make_images" bin "$broken/blocks.iso" "$broken/raw_without_volume_descriptor.bin" plain mode1
# A Nero footer whose chunk table would begin past the file's end.
{
    head -c $((10000 - 12)) /dev/zero
    printf 'NER5\0\0\0\0\177\0\0\0'
} >"$broken/nero_footer_past_the_end.nrg"
"$make_images" iso "$broken/whole" "$broken/truncated_iso.iso"
"$make_images" cut "$broken/truncated_iso.iso" "$archive"
"$make_images" cue "$broken/truncated_iso.iso" "$broken/truncated_bin.cue" plain mode1
# Without markers the insert-disc message, in Shift-JIS; any other message as on Linux.
for image in iso_without_markers.iso cue_without_markers.cue marker_is_a_folder.iso; do
    fail_like "image_${image%.*}" "$(winpath "$broken/$image")" "$broken/$image" "$insert_disc"
done
for image in iso_without_archive.iso cue_without_archive.cue text_file.txt empty_file.iso \
    audio_only.cue raw_without_volume_descriptor.bin nero_footer_past_the_end.nrg truncated_iso.iso \
    truncated_bin.cue; do
    fail_like "image_${image%.*}" "$(winpath "$broken/$image")" "$broken/$image"
done
# A file the sheet names that is missing: named as the sheet names it, beside the sheet.
for pair in cue_without_bin.cue:gone.bin toc_without_bin.toc:gone.bin \
    ccd_without_img.ccd:ccd_without_img.img; do
    image=${pair%%:*}
    missing="$(winpath "$broken")\\${pair#*:}"
    fail_like "image_${image%.*}" "$(winpath "$broken/$image")" "$broken/$image" \
        "image file missing![${missing//\\/\\\\}]\r\n"
done

# Raw images with one harmed sector inside the first picture: one its EDC and ECC mend (the run
# writes the clean disc's files) or one past mending (the run ends as a damaged
# disc), as on Linux. One line per image: name, its file name, the file holding its sectors,
# make_images' kind and mode, and the harm.
echo "wine tests: raw images with a harmed sector"
source_folder "$work/harmed_source" DISK01 ROZURE.DEZ
"$make_images" iso "$work/harmed_source" "$work/harmed_source.iso" plain
while read -r -u 3 name file sectors kind mode how; do
    dir=$work/harmed/$name
    mkdir -p "$dir"
    if ! "$make_images" "$kind" "$work/harmed_source.iso" "$dir/$file" plain "$mode" ||
        ! "$make_images" harm "$dir/$sectors" "$archive" 2 "$how" "$mode"; then
        fail "$name: image not made"
        continue
    fi
    case "$how" in
    onebyte | twobytes)
        compare "harmed_$name" "$(winpath "$dir/$file")" "$dir/$file" ""
        same_files "harmed $name: the clean disc's files" "$work/run/disc1.linux" \
            "$work/run/harmed_$name.win"
        ;;
    *) fail_like "harmed_$name" "$(winpath "$dir/$file")" "$dir/$file" ;;
    esac
done 3<<'HARMED'
cue_mode1_one_byte      disc.cue disc.bin cue    mode1      onebyte
cue_mode2_two_bytes     disc.cue disc.bin cue    mode2form1 twobytes
bin_alone_two_bytes     disc.bin disc.bin bin    mode1      twobytes
subchannel_one_byte     disc.mdf disc.mdf mdf    mode2form1 onebyte
nero_raw_one_byte       disc.nrg disc.nrg nrgraw mode1      onebyte
cue_mode1_zeroed        disc.cue disc.bin cue    mode1      zeroed
cue_mode2_beyond_repair disc.cue disc.bin cue    mode2form1 beyondrepair
bin_alone_beyond_repair disc.bin disc.bin bin    mode1      beyondrepair
subchannel_zeroed       disc.mdf disc.mdf mdf    mode1      zeroed
toc_mode1_zeroed        disc.toc disc.bin toc    mode1      zeroed
HARMED

# Paths in UTF-8: the program's manifest sets the UTF-8 code page, so every narrow path it is
# given or builds is UTF-8. Without that manifest the arguments come in the system's code page.
if grep -aq 'activeCodePage' "$exe"; then
    echo "wine tests: paths in UTF-8"
    utf8=$work/ディスク四
    source_folder "$utf8/コピー" DISK04 ROZURE.DEZ
    "$make_images" iso "$utf8/コピー" "$utf8/イメージ.iso"
    "$make_images" cue "$utf8/イメージ.iso" "$utf8/シート.cue" plain mode1
    "$make_images" bin "$utf8/イメージ.iso" "$utf8/生.bin" plain mode2form1
    compare "utf8_folder" "$(winpath "$utf8/コピー")" "$utf8/コピー" ""
    for image in イメージ.iso シート.cue 生.bin; do
        compare "utf8_image_${image##*.}" "$(winpath "$utf8/$image")" "$utf8/$image" ""
    done
else
    echo "wine tests: paths in UTF-8 SKIPPED: the program carries no UTF-8 code page manifest"
fi

# ---- Paths as Windows users type them --------------------------------------------------------
# compare_split <name> <windows args> <linux args> <windows out> <linux out>: the argument lists
# are separated by '|'; both runs complete with the same console bytes (\n as \r\n) and write
# the same files into the folders given (relative to each side's run folder unless absolute).
compare_split() {
    local name=$1 out_win=$4 out_linux=$5
    local args_win args_linux
    IFS='|' read -r -a args_win <<<"$2"
    IFS='|' read -r -a args_linux <<<"$3"
    run_linux "$work/run/$name.linux" "$work/$name.linux.out" "${args_linux[@]}"
    local linux_status=$status
    run_win "$work/run/$name.win" "$work/$name.win.out" "${args_win[@]}"
    if [ "$linux_status" != 0 ] || [ "$status" != 0 ]; then
        fail "$name: exit status linux $linux_status, windows $status"
        show_run "$work/$name.win.out"
        return
    fi
    perl -pe 's/\n/\r\n/' "$work/$name.linux.out" >"$work/$name.expected.out"
    if ! cmp -s "$work/$name.expected.out" "$work/$name.win.out"; then
        fail "$name: console output differs from the Linux build's (\\n as \\r\\n)"
        show_run "$work/$name.win.out"
        return
    fi
    case "$out_win" in /*) ;; *) out_win=$work/run/$name.win/$out_win ;; esac
    case "$out_linux" in /*) ;; *) out_linux=$work/run/$name.linux/$out_linux ;; esac
    same_files "$name" "$out_linux" "$out_win"
}

# A path of more than 300 characters: folders of 60 characters each below $work.
long=$work/long
for i in 1 2 3 4 5; do
    long=$long/$(printf 'folder %d of a path longer than Windows plain calls take_____' "$i")
done
mkdir -p "$long"
cp -r "$work/disc4" "$long/disc4"
"$make_images" iso "$work/disc4" "$long/disc4.iso"
"$make_images" cue "$long/disc4.iso" "$long/disc4.cue" plain mode1
"$make_images" bin "$long/disc4.iso" "$long/disc4-raw.bin" plain mode2form1
[ "${#long}" -gt 300 ] || fail "the long path has only ${#long} characters"

echo "wine tests: -o with trailing separators, a bare drive, either slash; paths past 260 characters"
map q "$work/disc3"
mkdir -p "$work/drive_t" "$work/bare_drive_linux"
map t "$work/drive_t"
long_win=$(winpath "$long")
# One line per case: name, the Windows arguments, the Linux ones, where each side's files go.
# DISC is drive Q's folder, WORK the work folder, LONG and LONG_WIN the long path on each side.
while read -r -u 3 name args_win args_linux out_win out_linux; do
    args_linux=${args_linux//DISC/$work/disc3}
    args_linux=${args_linux//LONG/$long}
    args_linux=${args_linux//WORK/$work}
    args_win=${args_win//LONG_WIN/$long_win}
    out_win=${out_win//WORK/$work}
    out_win=${out_win//LONG/$long}
    out_linux=${out_linux//WORK/$work}
    out_linux=${out_linux//LONG/$long}
    compare_split "$name" "$args_win" "$args_linux" "$out_win" "$out_linux"
done 3<<'OUTPUTS'
output_trailing_backslash  -o|out\|Q:                    -o|out/|DISC                  out                   out
output_deeper_backslashes  -o|sub\deeper\|Q:             -o|sub/deeper/|DISC           sub/deeper            sub/deeper
output_forward_slashes     -o|sub/deeper/|Q:\            -o|sub/deeper/|DISC           sub/deeper            sub/deeper
output_mixed_slashes       --output=sub/deeper\|Q        -o|sub/deeper|DISC            sub/deeper            sub/deeper
output_bare_drive          -o|T:|Q:                      -o|WORK/bare_drive_linux|DISC WORK/drive_t          WORK/bare_drive_linux
long_folder_in_long_out    -o|LONG_WIN\out|LONG_WIN\disc4 -o|LONG/out.linux|LONG/disc4 LONG/out             LONG/out.linux
long_iso                   LONG_WIN\disc4.iso            LONG/disc4.iso                .                     .
long_cue                   LONG_WIN\disc4.cue            LONG/disc4.cue                .                     .
long_raw_bin               LONG_WIN\disc4-raw.bin        LONG/disc4-raw.bin            .                     .
OUTPUTS

# Typed at a prompt as Tab completes a folder: quoted, with its trailing backslash before the
# closing quote. The usual rules would take that quote as a literal one and the rest of the line
# into the folder's name; the folder and the drive after it are read as meant.
typed_out="$work/typed out"
printf '@"%s" -o "%s\\" Q:\r\n' "$(winpath "$exe")" "$(winpath "$typed_out")" >"$work/typed.bat"
wine_run "$work/run/typed" "$work/typed.out" cmd /c "$(winpath "$work/typed.bat")"
if [ "$status" = 0 ] && cmp -s "$work/typed.out" "$work/drive_colon.expected.out"; then
    pass
else
    fail "typed -o \"<folder>\\\" Q: through cmd: status $status, not the run of drive Q"
    show_run "$work/typed.out"
fi
if [ -d "$typed_out" ]; then
    same_files "typed -o \"<folder>\\\" Q: through cmd" "$work/run/drive_colon.linux" "$typed_out"
else
    fail "typed -o \"<folder>\\\" Q: through cmd: the folder was not made"
fi

echo "wine tests: a path that names nothing, the archive or a marker given, a path as the flag"
# Not a drive form and nothing there: the insert-disc message, then the path (a mistyped name,
# or a quote that \" swallowed into the argument).
for missing in 'Z:\no\such\disc' 'disc 1.cue' "$(winpath "$work/disc1")\\\""; do
    run_win "$work/run/missing" "$work/missing.out" "$missing"
    expect_output "names nothing: $missing" "$work/missing.out" 1 "$status" \
        "$insert_disc""path not found![${missing//\\/\\\\}]\r\n"
done
# The archive or a marker file itself means its folder, or its drive.
compare "archive_given" "$(winpath "$work/disc2")\\ROZURE.DEZ" "$work/disc2/ROZURE.DEZ" ""
compare "marker_given" "$(winpath "$work/lower")\\disk01" "$work/lower/disk01" ""
map q "$work/disc3"
compare "archive_on_drive_given" 'Q:\ROZURE.DEZ' "$work/disc3/ROZURE.DEZ" ""
# In a console the second argument is the flag, as scripts have it, even when it names a disc
# (P:\... gives PIC files); a line says so.
mkdir -p "$work/drive_p/disc2"
cp "$work/disc2"/* "$work/drive_p/disc2/"
map p "$work/drive_p"
run_win "$work/run/flag_path.win" "$work/flag_path.out" Q: 'P:\disc2'
if [ "$status" != 0 ] || ! compgen -G "$work/run/flag_path.win/TAWNC*.PIC" >/dev/null; then
    fail "a path as the flag: status $status, or no PIC files of disc 3"
elif [ "$(head -1 "$work/flag_path.out")" != \
    $'taken as the format flag![P:\\disc2] to convert several discs, run zidura once per disc\r' ]; then
    fail "a path as the flag: first line $(head -1 "$work/flag_path.out" | od -An -c | head -3)"
else
    pass
fi

# ---- Putting pictures back -------------------------------------------------------------------
# A changed picture put back into an .iso and into a .cue with its .bin: the Windows program
# writes the same new image, byte for byte, and prints the same lines.
echo "wine tests: putting pictures back"
rdir=$work/replace
mkdir -p "$rdir"
"$make_images" iso "$work/disc1" "$rdir/disc.iso" || fail "replace: no .iso mastered"
"$make_images" cue "$rdir/disc.iso" "$rdir/disc.cue" plain mode1 || fail "replace: no .cue made"
(cd "$rdir" && "$linux" -q -o edited disc.iso >/dev/null)
# Red and blue swapped in the first picture: coded anew, and still fitting its entry.
edited=$(cd "$rdir/edited" && ls | head -1)
perl -e 'local $/; open my $f, "+<:raw", $ARGV[0] or die; my $b = <$f>;
    my ($w, $h) = unpack "l<l<", substr($b, 18, 8); my $row = int((3 * $w + 3) / 4) * 4;
    for my $y (0 .. $h - 1) { for my $x (0 .. $w - 1) { my $o = 54 + $y * $row + 3 * $x;
        my $t = substr($b, $o, 1); substr($b, $o, 1) = substr($b, $o + 2, 1);
        substr($b, $o + 2, 1) = $t; } }
    seek $f, 0, 0; print $f $b; close $f' "$rdir/edited/$edited"
for image in disc.iso disc.cue; do
    name=replace_${image##*.}
    out=new.${image##*.}
    run_linux "$rdir/$name.linux" "$rdir/$name.linux.out" -q -r "$rdir/edited" -o "$out" \
        "$rdir/$image"
    linux_status=$status
    run_win "$rdir/$name.win" "$rdir/$name.win.out" -q -r "$(winpath "$rdir/edited")" -o "$out" \
        "$(winpath "$rdir/$image")"
    perl -pe 's/\n/\r\n/' "$rdir/$name.linux.out" >"$rdir/$name.expected.out"
    if [ "$linux_status" != 0 ] || [ "$status" != 0 ]; then
        fail "$name: exit status linux $linux_status, windows $status"
        show_run "$rdir/$name.win.out"
    elif ! grep -q "^picture replaced!\[$edited" "$rdir/$name.linux.out"; then
        fail "$name: the Linux build replaced no picture"
    elif ! cmp -s "$rdir/$name.expected.out" "$rdir/$name.win.out"; then
        fail "$name: console output differs from the Linux build's (\\n as \\r\\n)"
    else
        pass
    fi
    same_files "$name" "$rdir/$name.linux" "$rdir/$name.win"
    # Again over the files it wrote: they give way to the new ones, and none is left aside.
    run_win "$rdir/$name.win" "$rdir/$name.again.out" -q -r "$(winpath "$rdir/edited")" \
        -o "$out" "$(winpath "$rdir/$image")"
    if [ "$status" != 0 ]; then
        fail "$name over its earlier output: exit status $status"
        show_run "$rdir/$name.again.out"
    else
        pass
    fi
    same_files "$name over its earlier output" "$rdir/$name.linux" "$rdir/$name.win"
done

# ---- The program runs alone ------------------------------------------------------------------
# It imports system DLLs only: the libraries are linked in, so it runs from any folder.
objdump=$(command -v x86_64-w64-mingw32-objdump || true)
if [ -z "$objdump" ]; then
    fail "imports: x86_64-w64-mingw32-objdump not found (Debian: binutils-mingw-w64-x86-64)"
else
    imports=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u)
    # Those Windows always takes from System32 (KnownDLLs); WINMM is not among them.
    system='KERNEL32|MSVCRT|UCRTBASE|API-MS-WIN-[A-Z0-9-]+|ADVAPI32|USER32|SHELL32'
    others=$(echo "$imports" | grep -vxE "($system)\.DLL" || true)
    if [ -z "$imports" ]; then
        fail "imports: none read from $exe"
    elif [ -n "$others" ]; then
        fail "imports: the program needs DLLs that are not Windows' own: $(echo "$others" | tr '\n' ' ')"
    else
        pass
    fi
fi

pic_files=$(find "$work/run/pic.win" -name '*.PIC' | wc -l)
echo "wine tests: $checks checks passed, $failures failed; the p flag wrote $pic_files PIC files"
[ "$failures" -eq 0 ]
