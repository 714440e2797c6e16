#!/usr/bin/env bash
# Runs every fuzz target of a `fuzz` build for a bounded time, one after the other, each from
# its seed corpus and the regression inputs. Any crash, sanitizer report, leak or hang fails.
#
#   tests/fuzz/run.sh BUILD_DIR SECONDS_PER_TARGET
set -euo pipefail
build=${1:?build folder of the fuzz preset}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work="$build/fuzz-run"
mkdir -p "$work"

status=0
for target in "$build"/tests/fuzz/fuzz_*; do
    name=$(basename "$target")
    [ "$name" = fuzz_seeds ] && continue
    kind=${name#fuzz_}
    corpus="$work/corpus-$kind"
    seeds="$work/seeds-$kind"
    rm -rf "$seeds" && mkdir -p "$corpus" "$seeds" "$work/artifacts"
    seeder="$build/tests/fuzz/fuzz_seeds"
    case $kind in sector | image) seeder="$build/tests/fuzz/disc_seeds" ;; dat) seeder="" ;; esac
    # Without a seeder of its own, a target starts from its regression folder alone.
    [ -z "$seeder" ] || "$seeder" "$kind" "$seeds"
    regressions="$here/regressions/$kind"
    [ -d "$regressions" ] || regressions=""
    echo "== $name: $seconds s"
    if ! "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/$kind-" "$corpus" "$seeds" $regressions \
        2>"$work/$kind.log"; then
        tail -n 60 "$work/$kind.log"
        echo "$name: finding kept in $work/artifacts/" >&2
        status=1
    fi
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/$kind.log" || true
done
exit $status
