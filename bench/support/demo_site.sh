# Sourced by the benchmark scripts that run the command line against the demo site. The command
# line talks to the hosts the build was configured with, so the site takes the default ports
# 18080 and 18081, which must be free.
#
#   start_demo_site NAME BUILD WORK [SITE OPTIONS...]
#
# Sets clipvane and site_exe from BUILD, starts the site with its log in WORK, removes WORK and
# stops the site when the script exits, and returns once the site answers. NAME prefixes the
# messages.
start_demo_site() {
    local name="$1" build="$2"
    work="$3"
    shift 3
    clipvane="$build/src/clipvane"
    site_exe="$build/tools/demo-site/clipvane-demo-site"
    for exe in "$clipvane" "$site_exe"; do
        [ -x "$exe" ] || { echo "$name: $exe is not built" >&2; rm -rf "$work"; exit 1; }
    done
    for port in 18080 18081; do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$name: something already listens on port $port" >&2
            rm -rf "$work"
            exit 1
        fi
    done
    "$site_exe" --quiet "$@" >"$work/site.log" 2>&1 &
    site=$!
    trap 'kill "$site" 2>/dev/null; wait "$site" 2>/dev/null; rm -rf "$work"' EXIT
    for _ in $(seq 100); do
        (exec 3<>/dev/tcp/127.0.0.1/18080) 2>/dev/null && return 0
        sleep 0.1
    done
}
