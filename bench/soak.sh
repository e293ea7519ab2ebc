#!/usr/bin/env bash
# Memory through long runs: the studio's anonymous resident memory (RssAnon in /proc/<pid>/status),
# sampled every 10 s, and for each phase its slope after the phase's first minute in MB per minute
# (least squares; MB = 1024 kB as the kernel counts them). Goal: each slope at most 0.5 MB/min.
#   (a) a scripted go-live (`divezuz --scenario`, no window) at 1080p60, 6000 kb/s, to a local nginx,
#       with recording and a 30 s replay buffer, MINUTES live (30 for the real figure); goal also: the
#       live peak at most twice the level of the first live minute (the mean of its samples).
#   (b) the studio window on a show with the test signal, a text, an image slideshow and an animated
#       1280x720 local page, studio mode, three projectors and the Stats window (bench/soak_window.cpp),
#       off air and then live to a local nginx, MINUTES each (10 for the real figure).
#   (c) the same window after the stream has ended, MINUTES more; goal: back within 50 MB of the level
#       before going live (the mean of the last three samples of each).
# (b) and (c) are one run of soak_window; asking for either runs it and reports both.
# Usage: bench/soak.sh BUILD_DIR [MINUTES, default 10] [CASE... (a b c), default all]
# Each run's samples ("seconds phase kB"), scenario, statistics, logs and screenshots are kept in
# $SOAK_KEEP when that is set.
set -euo pipefail

build=${1:?the build folder (with app/divezuz built; for (b) and (c) also bench/soak_window, -DDIVEZUZ_BENCH=ON)}
minutes=${2:-10}
shift $(($# < 2 ? $# : 2))
cases=${*:-a b c}
[[ $minutes =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "MINUTES must be a number, not “$minutes”" >&2; exit 2; }
work=$(mktemp -d /tmp/divezuz-soak.XXXXXX)
child=""
nginx_dir=""
cleanup() {
    [[ -n $child ]] && kill "$child" 2>/dev/null && wait "$child" 2>/dev/null
    [[ -n $nginx_dir && -f $nginx_dir/nginx.pid ]] && kill -QUIT "$(cat "$nginx_dir/nginx.pid")" 2>/dev/null
    if [[ -n ${SOAK_KEEP:-} ]]; then
        mkdir -p "$SOAK_KEEP" && cp -r "$work"/. "$SOAK_KEEP"/ 2>/dev/null || true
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
          last[$2] = $3; if ($3 > peak[$2]) peak[$2] = $3; all[$2]++
          t = $1 - first[$2]
          if (t >= 60) { k[$2]++; sx[$2] += t; sy[$2] += $3; sxx[$2] += t * t; sxy[$2] += t * $3 } }
        END {
          for (i = 1; i <= n; i++) {
            p = order[i]; slope = "   n/a"
            d = k[p] * sxx[p] - sx[p] * sx[p]
            if (k[p] >= 2 && d > 0) slope = sprintf("%6.2f", (k[p] * sxy[p] - sx[p] * sy[p]) / d * 60 / 1024)
            printf "  %-9s %3d samples  first %7.1f MB  last %7.1f MB  peak %7.1f MB  slope after 1 min %s MB/min\n",
                   p, all[p], level[p] / 1024, last[p] / 1024, peak[p] / 1024, slope
          }
        }' "$1"
}

# The mean of a phase's samples in its first minute and its peak, in MB: "first peak".
first_minute_and_peak() {
    awk -v p="$2" '$2 == p { if (!seen++) t0 = $1; if ($1 - t0 < 60) { s += $3; m++ }; if ($3 > peak) peak = $3 }
        END { if (m < 1) exit 1; printf "%.1f %.1f", s / m / 1024, peak / 1024 }' "$1"
}

# The mean of the last three samples of a phase, in MB.
tail_level() {
    awk -v p="$2" '$2 == p { v[++n] = $3 } END { if (n < 1) exit 1; m = n < 3 ? n : 3
        for (i = n - m + 1; i <= n; i++) s += v[i]; printf "%.1f", s / m / 1024 }' "$1"
}

# A free TCP port on loopback.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# nginx with its RTMP module on a free loopback port, keeping nothing of what it receives; prints the port.
start_nginx() {
    local dir=$1 port modules=/usr/lib/nginx/modules
    port=$(free_port)
    mkdir -p "$dir/logs"
    cat >"$dir/nginx.conf" <<EOF
load_module $modules/ngx_rtmp_module.so;
$([[ $(id -u) == 0 ]] && echo "user root;")
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/logs/error.log info;
events { worker_connections 64; }
rtmp {
    access_log $dir/logs/rtmp_access.log;
    server {
        listen 127.0.0.1:$port; chunk_size 4096;
        application live { live on; record off; allow publish 127.0.0.1; deny publish all; }
    }
}
EOF
    nginx -p "$dir" -e "$dir/logs/error.log" -c "$dir/nginx.conf" >&2
    echo "$port"
}

case_a() {
    local binary=$build/app/divezuz out=$work/run.samples stats=$work/run.jsonl status=0
    [[ -x $binary ]] || { echo "no $binary: build the divezuz target" >&2; return 1; }
    command -v nginx >/dev/null || { echo "no nginx (packages nginx, libnginx-mod-rtmp)" >&2; return 1; }
    nginx_dir=$work/nginx
    local port seconds
    port=$(start_nginx "$nginx_dir")
    seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')
    mkdir -p "$work/rec" "$work/home" "$work/config" "$work/data" "$work/tmp" "$work/cache"
    # Half a minute before going live, so that the level off air is seen.
    cat >"$work/run.json" <<EOF
{
  "duration": $seconds,
  "goLiveAfter": 30,
  "settings": {"landscape": {"width": 1920, "height": 1080, "fps": 60, "bitrateKbps": 6000, "keyframeSeconds": 2}},
  "destinations": [{"id": "soak", "platform": "custom", "server": "rtmp://127.0.0.1:$port/live", "key": "soak-key-1"}],
  "recording": {"folder": "$work/rec"},
  "replaySeconds": 30
}
EOF
    echo "(a) scripted go-live at 1080p60 to nginx on port $port, recording, 30 s replay buffer, $minutes min live"
    echo "  $binary --scenario $work/run.json --stats-file $stats"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
        XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp" MESA_SHADER_CACHE_DIR="$work/cache" \
        "$binary" --scenario "$work/run.json" --stats-file "$stats" >"$work/run.log" 2>&1 &
    child=$!
    # The statistics log says when the run went live and when it ended.
    run_phase() {
        if grep -q '"scenario.done"' "$stats" 2>/dev/null; then echo after
        elif grep -q '"event":"live"' "$stats" 2>/dev/null; then echo live
        else echo off-air; fi
    }
    sample_rss "$child" run_phase "$out"
    wait "$child" || status=$?
    child=""
    sed 's/^/  | /' "$work/run.log" | tail -n 20
    report_phases "$out"
    [[ $status == 0 ]] || { echo "the scripted run failed (exit status $status)" >&2; return 1; }
    local levels
    levels=$(first_minute_and_peak "$out" live) || { echo "no live samples" >&2; return 1; }
    awk -v l="$levels" 'BEGIN { split(l, v, " ")
        printf "(a) live: first minute %.1f MB, peak %.1f MB, %.2f× (goal: at most 2×)\n", v[1], v[2], v[2] / v[1] }'
    ls -l "$work/rec" | sed 's/^/  rec: /'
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
    # The encoders' own closing reports left out.
    grep -v '^\[\(libx264\|aac\) @' "$work/window.log" | sed 's/^/  | /'
    [[ $status == 0 ]] || { echo "soak_window failed (exit status $status)" >&2; return 1; }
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
