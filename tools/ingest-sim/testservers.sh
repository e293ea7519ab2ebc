#!/bin/sh
# Starts or stops the local ingest simulator in the background (status page on http://127.0.0.1:19400/).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
state=${XDG_RUNTIME_DIR:-/tmp}/divezuz-ingest-sim
case "${1:-}" in
start)
    mkdir -p "$state"
    if [ -f "$state/pid" ] && kill -0 "$(cat "$state/pid")" 2>/dev/null; then echo "already running"; exit 0; fi
    /usr/bin/python3 "$here/ingest_sim.py" --dir "$state/work" >"$state/log" 2>&1 &
    echo $! >"$state/pid"
    echo "started; log in $state/log"
    ;;
stop)
    [ -f "$state/pid" ] && kill "$(cat "$state/pid")" 2>/dev/null || true
    rm -f "$state/pid"
    echo "stopped"
    ;;
*) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
