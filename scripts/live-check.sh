#!/usr/bin/env bash
# Digs one known video at depth 1 from each source over the real network and says, per source,
# how many rows were read and whether the item types were recognised. The first thing to run
# when results look wrong. Never run by the tests: it needs the internet.
#
#   scripts/live-check.sh [--video ID] [--invidious https://HOST] [--piped https://HOST]
#                         [--clipvane PATH]
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
video="dQw4w9WgXcQ"
invidious="https://inv.nadeko.net"
piped="https://pipedapi.kavin.rocks"
clipvane=""
while [ $# -gt 0 ]; do
    case "$1" in
        --video) video="${2:?--video needs an identifier}"; shift 2 ;;
        --invidious) invidious="${2:?--invidious needs https://HOST}"; shift 2 ;;
        --piped) piped="${2:?--piped needs https://HOST}"; shift 2 ;;
        --clipvane) clipvane="${2:?--clipvane needs a path}"; shift 2 ;;
        -h|--help) sed -n '2,8s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) echo "live-check.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
    esac
done
if [ -z "$clipvane" ]; then
    for candidate in "$root/build/src/clipvane" "$root/build-tests/src/clipvane" \
        /usr/lib/clipvane/clipvane "$(command -v clipvane || true)"; do
        [ -x "$candidate" ] && { clipvane="$candidate"; break; }
    done
fi
[ -x "$clipvane" ] || { echo "live-check.sh: no clipvane executable found (--clipvane PATH)" >&2; exit 2; }

failures=0
check() {
    local name="$1" site="$2" out err status rows verdict
    out="$(mktemp)" err="$(mktemp)"
    "$clipvane" --dig "$video" --site "$site" --depth 1 --format csv --quiet \
        --output "$out.csv" 2>"$err"
    status=$?
    rows=0
    [ -f "$out.csv" ] && rows=$(( $(wc -l <"$out.csv") - 1 ))
    if [ "$status" -eq 0 ] && [ "$rows" -gt 0 ]; then
        verdict="item types recognised"
    elif grep -q "layout has changed\|holds no list" "$err"; then
        verdict="item types NOT recognised: this version cannot read the page"
        failures=$((failures + 1))
    else
        verdict="failed: $(head -n 1 "$err")"
        failures=$((failures + 1))
    fi
    [ "$rows" -lt 0 ] && rows=0
    printf '%-10s %4d rows  %s\n' "$name" "$rows" "$verdict"
    rm -f "$out" "$out.csv" "$err"
}

check youtube youtube
check invidious "invidious:$invidious"
check piped "piped:$piped"
exit $(( failures > 0 ))
