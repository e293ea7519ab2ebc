#!/bin/sh
# Starts or stops the local ingest simulator in the background, and drops, stalls or slows what one of its
# servers receives. It takes free loopback ports and names them in ports.json beside its log, where the studio
# looks for its status service: each user of the computer has a simulator of their own.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
case "${XDG_RUNTIME_DIR:-}" in
/*) state=$XDG_RUNTIME_DIR/divezuz-ingest-sim ;;
*) state=/tmp/divezuz-ingest-sim-$(id -u) ;;
esac
ports=$state/ports.json

usage() {
    cat >&2 <<EOF
usage: $0 start | stop | drop SERVER | stall SERVER SECONDS | throttle SERVER KBPS | clear SERVER
  drop SERVER            cuts every connection to SERVER (twitch, youtube, ...); the studio reconnects
  stall SERVER SECONDS   SERVER stops passing data on for that many seconds
  throttle SERVER KBPS   SERVER passes at most KBPS kilobits per second each way, as a slow link does
  clear SERVER           ends a stall or throttle of SERVER
EOF
    exit 2
}

# Whether process $1 runs; one that has ended but is not yet collected by its parent does not.
alive() {
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

running() {
    [ -f "$state/pid" ] && alive "$(cat "$state/pid")"
}

status_page() {
    echo "http://127.0.0.1:$(sed -n 's/^{"status": \([0-9]*\).*/\1/p' "$ports" 2>/dev/null)/"
}

send() {
    exec /usr/bin/python3 "$here/ingest_sim.py" --ports-file "$ports" --send "$1" "$2"
}

case "${1:-}" in
start)
    [ $# -eq 1 ] || usage
    # Only the folder of its own is made private: the runtime folder above it already is.
    # shellcheck disable=SC2174
    mkdir -p -m 700 "$state"
    if [ ! -O "$state" ]; then echo "$state belongs to someone else" >&2; exit 1; fi
    if running; then
        echo "already running; status page on $(status_page)"
        exit 0
    fi
    rm -f "$ports"
    /usr/bin/python3 "$here/ingest_sim.py" --dir "$state/work" --ports-file "$ports" >"$state/log" 2>&1 &
    echo $! >"$state/pid"
    # Ready once it has named its ports; until then the studio would not find it.
    while [ ! -f "$ports" ]; do
        if ! running; then
            echo "the simulator did not start; its log, $state/log, ends:" >&2
            tail -n 5 "$state/log" >&2
            rm -f "$state/pid"
            exit 1
        fi
        sleep 0.1
    done
    echo "started; status page on $(status_page)"
    echo "log in $state/log, recordings of what the servers received in $state/work/rec"
    ;;
stop)
    [ $# -eq 1 ] || usage
    if running; then
        pid=$(cat "$state/pid")
        kill "$pid" 2>/dev/null || true
        # It ends once nginx has closed its recordings.
        while alive "$pid"; do sleep 0.1; done
    fi
    rm -f "$state/pid" "$ports"
    echo "stopped"
    ;;
drop)
    [ $# -eq 2 ] || usage
    send "$2" '{"drop": true}'
    ;;
stall)
    [ $# -eq 3 ] || usage
    case "$3" in
    '' | *[!0-9.]* | *.*.* | .* | *.) echo "stall: '$3' is not a number of seconds" >&2; exit 2 ;;
    esac
    send "$2" "{\"stall\": $3}"
    ;;
throttle)
    [ $# -eq 3 ] || usage
    # A whole number above 0: the simulator reads 0 as no limit at all.
    case "$3" in
    '' | *[!0-9]* | 0*) echo "throttle: '$3' is not a number of kilobits per second above 0" >&2; exit 2 ;;
    esac
    send "$2" "{\"throttle\": $3}"
    ;;
clear)
    [ $# -eq 2 ] || usage
    send "$2" '{"clear": true}'
    ;;
*) usage ;;
esac
