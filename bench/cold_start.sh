#!/usr/bin/env bash
# Cold start of the studio on the default collection (fresh start): milliseconds from exec to its main
# window mapped, then, once the start has settled, its resident memory and how many shared libraries it
# has mapped. Runs on an X server of its own. Given two binaries, the runs alternate between them, so
# both see the same machine; the medians are printed at the end with the machine's load.
# Usage: bench/cold_start.sh [-n runs, default 5] [-s settle seconds, default 3] divezuz [other divezuz]
set -euo pipefail

runs=5
settle=3
while getopts "n:s:" option; do
    case $option in
    n) runs=$OPTARG ;;
    s) settle=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
(($# >= 1)) || { echo "usage: $0 [-n runs] [-s settle] divezuz [other divezuz]" >&2; exit 2; }
binaries=("$@")

work=$(mktemp -d /tmp/divezuz-cold-start.XXXXXX)
xvfb="" app="" watcher=""
cleanup() {
    [[ -n $app ]] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
    [[ -n $watcher ]] && kill "$watcher" 2>/dev/null && wait "$watcher" 2>/dev/null
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1920x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 10 display <&"$fd" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

# One run: prints "ms rss_kib libraries".
run_once() {
    local binary=$1 root=$work/run-$2 events=$work/events-$2 start now mapped="" map line window i
    local -A checked=()
    mkdir -p "$root/config" "$root/data" "$root/state"
    # xev reports each map as "MapNotify event, ..." and then "    event <root>, window <id>, ...".
    stdbuf -oL xev -root -event substructure >"$events" 2>/dev/null &
    watcher=$!
    sleep 0.3
    start=$EPOCHREALTIME
    QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_STATE_HOME="$root/state" \
        "$binary" --fresh "--fresh-root=$root/run" >"$root/app.log" 2>&1 &
    app=$!
    # Polled every 10 ms with shell builtins, so the watch costs the start next to nothing.
    for ((i = 0; i < 6000; ++i)); do
        now=$EPOCHREALTIME
        map=""
        while IFS= read -r line; do
            if [[ $line == MapNotify* ]]; then
                map=1
                continue
            fi
            [[ -n $map && $line =~ window\ (0x[0-9a-f]+) ]] || { map=""; continue; }
            map=""
            window=${BASH_REMATCH[1]}
            [[ -n ${checked[$window]:-} ]] && continue
            checked[$window]=1
            if xprop -id "$window" WM_NAME 2>/dev/null | grep -q '"Divezuz"'; then
                mapped=$now
                break
            fi
        done <"$events"
        [[ -n $mapped ]] && break
        sleep 0.01
        kill -0 "$app" 2>/dev/null || { echo "divezuz ended early:" >&2; cat "$root/app.log" >&2; exit 1; }
    done
    [[ -n $mapped ]] || { echo "no main window within a minute" >&2; exit 1; }
    sleep "$settle"
    local rss libraries
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$app/status")
    libraries=$(awk '$6 ~ /\.so/ {print $6}' "/proc/$app/maps" | sort -u | wc -l)
    kill "$app" && wait "$app" 2>/dev/null || true
    app=""
    kill "$watcher" 2>/dev/null && wait "$watcher" 2>/dev/null || true
    watcher=""
    awk -v a="$start" -v b="$mapped" -v r="$rss" -v l="$libraries" 'BEGIN {printf "%.0f %d %d\n", (b - a) * 1000, r, l}'
}

echo "load before: $(uptime)"
for ((n = 0; n < runs; ++n)); do
    for b in "${!binaries[@]}"; do
        result=$(run_once "${binaries[$b]}" "$n-$b")
        echo "$result" >>"$work/results-$b"
        echo "run $n ${binaries[$b]}: $result (ms to main window, RSS KiB, shared libraries)"
    done
done
echo "load after: $(uptime)"
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
for b in "${!binaries[@]}"; do
    ms=$(cut -d' ' -f1 "$work/results-$b" | median)
    rss=$(cut -d' ' -f2 "$work/results-$b" | median)
    libs=$(cut -d' ' -f3 "$work/results-$b" | median)
    echo "median of $runs, ${binaries[$b]}: ${ms} ms to the main window, RSS ${rss} KiB, ${libs} shared libraries"
done
