#!/usr/bin/env bash
# A command-line crawl of 100,000 rows from the demo site (--all-new: every page lists 20 videos
# no other page lists; depth 4, no thumbnails), with the dig history kept and with --no-store,
# side by side: the runs alternate and the medians are compared.
#
#   bench/store_crawl.sh [--build DIR] [--runs N] [--rows N] [--delay-ms N] [--scratch DIR]
#
#   --build DIR     the build to take clipvane and the demo site from (default build-release)
#   --runs N        runs of each kind (default 5)
#   --rows N        rows of the crawl (default 100000)
#   --delay-ms N    the site holds every response N ms, as a distant server would (default 0)
#   --scratch DIR   where the history goes (default: a folder under the current one; use a disk
#                   folder, as on tmpfs a commit costs nothing)
#
# The command line talks to the hosts the build was configured with, so the demo site is started
# on the default ports 18080 and 18081; they must be free. Goal: storing within 1.05 times the
# crawl without it. The tables of both kinds must be the same.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-release" runs=5 rows=100000 delay=0 scratch="$PWD"
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build="${2:?--build needs a folder}"; shift 2 ;;
        --runs) runs="${2:?--runs needs a number}"; shift 2 ;;
        --rows) rows="${2:?--rows needs a number}"; shift 2 ;;
        --delay-ms) delay="${2:?--delay-ms needs milliseconds}"; shift 2 ;;
        --scratch) scratch="${2:?--scratch needs a folder}"; shift 2 ;;
        -h|--help) sed -n '2,16s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) echo "store_crawl.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
    esac
done
# shellcheck source=support/demo_site.sh
. "$root/bench/support/demo_site.sh"
start_demo_site store_crawl.sh "$build" "$(mktemp -d "$scratch/store_crawl-XXXXXX")" --all-new \
    --delay-ms "$delay"

address="http://localhost:18080/watch?v=dQw4w9WgXcQ"
# kind, then the options of the run; prints the wall time in seconds
crawl() {
    local kind="$1" begin end
    shift
    rm -rf "$work/data"
    begin=$(date +%s.%N)
    XDG_DATA_HOME="$work/data" "$clipvane" --dig "$address" --depth 4 --max-rows "$rows" \
        --no-layout --quiet --output "$work/$kind.csv" "$@" 2>/dev/null || true
    end=$(date +%s.%N)
    echo "$end - $begin" | bc
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "$rows rows, depth 4, every response held $delay ms, $runs runs of each kind"
: >"$work/nostore" && : >"$work/store"
for i in $(seq "$runs"); do
    a=$(crawl nostore --no-store)
    b=$(crawl store)
    echo "$a" >>"$work/nostore"
    echo "$b" >>"$work/store"
    printf 'run %d: --no-store %6.2f s   storing %6.2f s\n' "$i" "$a" "$b"
done
listed=$(($(wc -l <"$work/store.csv") - 1))
cmp -s "$work/nostore.csv" "$work/store.csv" ||
    echo "store_crawl.sh: the tables with and without storing differ" >&2
bytes=$(du -cb "$work/data/clipvane/"digs.sqlite* | tail -1 | cut -f1)
a=$(median <"$work/nostore")
b=$(median <"$work/store")
ratio=$(echo "scale=3; $b / $a" | bc)
printf 'median: --no-store %.2f s, storing %.2f s: %.3fx (goal <= 1.05); %d rows, %d bytes a row\n' \
    "$a" "$b" "$ratio" "$listed" "$((bytes / listed))"
if [ "$(echo "$ratio <= 1.05" | bc)" = 1 ]; then echo "goals: met"; else echo "goals: missed: storing ${ratio}x"; fi
