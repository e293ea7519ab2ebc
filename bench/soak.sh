#!/usr/bin/env bash
# Memory through long runs: the studio's anonymous resident memory (RssAnon in /proc/<pid>/status),
# sampled every 10 s, and for each phase its slope after the phase's first minute in MB per minute
# (least squares; MB = 1024 kB as the kernel counts them). Goals: each slope at most 0.5 MB/min.
#   (a) a scripted go-live: not in this script yet.
#   (b) the studio window on a show with the test signal, a text, an image slideshow and an animated
#       1280x720 local page, studio mode, three projectors and the Stats window (bench/soak_window.cpp),
#       off air and then live to a local nginx, MINUTES each.
#   (c) the same window after the stream has ended, MINUTES more; goal: back within 50 MB of the level
#       before going live (the mean of the last three samples of each).
# (b) and (c) are one run of soak_window; asking for either runs it and reports both.
# Usage: bench/soak.sh BUILD_DIR [MINUTES, default 10] [CASE... (a b c), default all]
# Each run's samples ("seconds phase kB") are kept in $SOAK_KEEP when that is set.
set -euo pipefail

build=${1:?the build folder (configured with -DDIVEZUZ_BENCH=ON)}
minutes=${2:-10}
shift $(($# < 2 ? $# : 2))
cases=${*:-a b c}
[[ $minutes =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "MINUTES must be a number, not “$minutes”" >&2; exit 2; }
work=$(mktemp -d /tmp/divezuz-soak.XXXXXX)
child=""
cleanup() {
    [[ -n $child ]] && kill "$child" 2>/dev/null && wait "$child" 2>/dev/null
    if [[ -n ${SOAK_KEEP:-} ]]; then
        mkdir -p "$SOAK_KEEP" && cp -r "$work"/. "$SOAK_KEEP"/
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Samples the process every 10 s into `out` as "seconds phase kB" until it ends; the phase is what
# `phase_of` (a function) says at that moment.
sample_rss() {
    local pid=$1 phase_of=$2 out=$3 start now rss
    start=$(date +%s)
    while kill -0 "$pid" 2>/dev/null; do
        rss=$(awk '/^RssAnon:/ {print $2}' "/proc/$pid/status" 2>/dev/null) || break
        [[ -n $rss ]] || break
        now=$(date +%s)
        echo "$((now - start)) $($phase_of) $rss" >>"$out"
        sleep 10
    done
}

# Per phase of a samples file: samples, first and peak level, and the slope after its first minute.
report_phases() {
    awk '
        { if (!($2 in first)) { first[$2] = $1; order[++n] = $2; level[$2] = $3 }
          last[$2] = $3; if ($3 > peak[$2]) peak[$2] = $3
          t = $1 - first[$2]
          if (t >= 60) { k[$2]++; sx[$2] += t; sy[$2] += $3; sxx[$2] += t * t; sxy[$2] += t * $3 } }
        END {
          for (i = 1; i <= n; i++) {
            p = order[i]; slope = "   n/a"
            d = k[p] * sxx[p] - sx[p] * sx[p]
            if (k[p] >= 2 && d > 0) slope = sprintf("%6.2f", (k[p] * sxy[p] - sx[p] * sy[p]) / d * 60 / 1024)
            printf "  %-9s %3d samples  first %7.1f MB  last %7.1f MB  peak %7.1f MB  slope after 1 min %s MB/min\n",
                   p, k[p] + 0, level[p] / 1024, last[p] / 1024, peak[p] / 1024, slope
          }
        }' "$1"
}

# The mean of the last three samples of a phase, in MB.
tail_level() {
    awk -v p="$2" '$2 == p { v[++n] = $3 } END { if (n < 1) exit 1; m = n < 3 ? n : 3
        for (i = n - m + 1; i <= n; i++) s += v[i]; printf "%.1f", s / m / 1024 }' "$1"
}

case_a() {
    echo "(a) scripted go-live: not in this script yet"
}

case_bc() {
    local binary=$build/bench/soak_window out=$work/window.samples phases=$work/window.phase status=0
    [[ -x $binary ]] || { echo "no $binary: build the soak_window target" >&2; return 1; }
    echo "(b)/(c) the studio window, $minutes min off air, $minutes min live, $minutes min after"
    echo "  $binary --phase-file $phases --minutes $minutes --screenshots $work/shots"
    "$binary" --phase-file "$phases" --minutes "$minutes" --screenshots "$work/shots" >"$work/window.log" 2>&1 &
    child=$!
    # soak_window writes the phase it is in to the phase file.
    window_phase() { cat "$phases" 2>/dev/null || echo starting; }
    sample_rss "$child" window_phase "$out"
    wait "$child" || status=$?
    child=""
    sed 's/^/  | /' "$work/window.log"
    [[ $status == 0 ]] || { echo "soak_window failed ($status)" >&2; return 1; }
    report_phases "$out"
    local before after
    before=$(tail_level "$out" off-air)
    after=$(tail_level "$out" after)
    awk -v b="$before" -v a="$after" 'BEGIN {
        printf "(c) before going live %.1f MB, after the stream %.1f MB: %+.1f MB (goal: within 50 MB)\n", b, a, a - b }'
}

echo "load: $(uptime)"
for c in $cases; do
    case $c in
    a) case_a ;;
    b | c)
        [[ -n ${window_done:-} ]] && continue
        window_done=1
        case_bc
        ;;
    *) echo "unknown case $c" >&2 && exit 2 ;;
    esac
done
