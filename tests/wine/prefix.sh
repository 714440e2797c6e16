# What both Wine test scripts share, sourced by them: a fresh prefix of their own, the checks'
# tally, and running a program under Wine.

failures=0
checks=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() { checks=$((checks + 1)); }

# prefix_start <label> <work folder>: a new prefix in the work folder, served by one Wine server
# for every run that follows; both are gone when the script ends.
prefix_start() {
    wine_label=$1
    work=$2
    export WINEPREFIX="$work/prefix"
    export WINEDEBUG=-all
    # No Mono or Gecko: a console program needs neither, and installing them is what makes a
    # new prefix slow.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    # Wine reads and writes file names in the locale's character set: UTF-8, for the names
    # outside ASCII; with it the prefix gets a Western code page.
    export LANG=C.UTF-8 LC_ALL=C.UTF-8
    # The user's folders (Pictures, say) of a prefix of its own, not of whoever runs the tests.
    export HOME="$work/home"
    mkdir -p "$HOME"
    # A script may put more in before_cleanup (an unmount, say), run first.
    before_cleanup=${before_cleanup:-}
    trap 'eval "$before_cleanup"; wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
    echo "$wine_label: preparing a Wine prefix"
    timeout 300 wineboot --init >/dev/null 2>&1
    timeout 60 wineserver --wait >/dev/null 2>&1 || true
    wineserver -p >/dev/null 2>&1 || true
}

# map <letter> <folder>: the folder appears as drive <letter>.
map() { ln -sfn "$2" "$WINEPREFIX/dosdevices/$1:"; }

# winpath <absolute path>: the path as Windows programs see it, through Wine's drive Z (/).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# wine_run <dir> <out> <program and args...>: runs it in <dir>, standard output to <out>,
# Wine's messages to <out>.err; sets status. Wine's own failures (a lost connection to its
# server, a process it could not start) end with status 1 before the program has printed
# anything, which the program never does: such a run is told and made again, once.
wine_run() {
    local dir=$1 out=$2
    shift 2
    mkdir -p "$dir"
    (cd "$dir" && timeout 120 "$wine" "$@" >"$out" 2>"$out.err") && status=0 || status=$?
    if [ "$status" = 1 ] && [ ! -s "$out" ] && grep -q '^wine' "$out.err"; then
        echo "$wine_label: Wine failed to run the program ($(grep -m1 '^wine' "$out.err")); again"
        (cd "$dir" && timeout 120 "$wine" "$@" >"$out" 2>"$out.err") && status=0 || status=$?
    fi
}
