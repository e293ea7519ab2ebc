#!/usr/bin/env bash
# CPU of the main window left idle on the default collection (fresh start: 1080p60 landscape, preview
# shown), in cores, read from /proc/<pid>/stat over a window after the start has settled; also the
# threads that used the most. Runs on an X server of its own; goal: at most 0.5 core.
# With --portrait the window shows the portrait canvas (1080x1920 at 30) instead: its Portrait tile is
# clicked, as a user does, and the run's settings must then say so.
# Usage: [taskset -c 2,3] bench/idle_window_cpu.sh [--portrait] path/to/divezuz [settle seconds, default 10]
#        [measured seconds, default 20]
set -euo pipefail

portrait=""
if [[ ${1:-} == --portrait ]]; then
    portrait=1
    shift
fi
binary=${1:?the divezuz binary}
settle=${2:-10}
seconds=${3:-20}
work=$(mktemp -d /tmp/divezuz-idle-window.XXXXXX)
xvfb=""
app=""
cleanup() {
    [[ -n $app ]] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1920x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 10 display <&"$fd" || { echo "Xvfb did not start" >&2; exit 1; }

mkdir -p "$work/config" "$work/data" "$work/state"
DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_STATE_HOME="$work/state" "$binary" --fresh "--fresh-root=$work/run" >"$work/app.log" 2>&1 &
app=$!

ticks() { # utime + stime of a stat file, in clock ticks
    local stat
    read -r stat <"$1" || return 1
    set -- ${stat##*) }
    echo $((${12} + ${13}))
}
threads() { # "tid name ticks" for each thread, with builtins only: a busy machine makes forks slow
    local task stat name
    for task in /proc/$app/task/*; do
        read -r stat <"$task/stat" 2>/dev/null || continue
        name=${stat#*(}
        name=${name%)*}
        set -- ${stat##*) }
        echo "${task##*/} ${name// /_} $((${12} + ${13}))"
    done
}
sleep "$settle"
kill -0 "$app" || { echo "divezuz ended early:" >&2; cat "$work/app.log" >&2; exit 1; }

if [[ -n $portrait ]]; then
    # The Portrait tile of the orientation chooser, at its place in the default window: the right
    # column, 175 pixels in from the window's right edge, 239 down.
    window=$(DISPLAY=":$display" xdotool search --sync --onlyvisible --name '^Divezuz' | tail -1)
    eval "$(DISPLAY=":$display" xdotool getwindowgeometry --shell "$window")"
    DISPLAY=":$display" xdotool mousemove $((X + WIDTH - 175)) $((Y + 239)) click 1 \
        mousemove $((X + 20)) $((Y + HEIGHT - 20))
    sleep 2
    grep -qs '"orientation": "vertical"' "$work"/run/*/settings.json ||
        { echo "the Portrait tile was not found: the window did not switch to the portrait canvas" >&2; exit 1; }
    echo "portrait canvas shown"
    sleep "$settle"
fi

threads | sort >"$work/before"
start=$(ticks "/proc/$app/stat")
sleep "$seconds"
end=$(ticks "/proc/$app/stat")
threads | sort >"$work/after"
hz=$(getconf CLK_TCK)

echo "load: $(uptime)"
canvas=${portrait:+portrait}
awk -v a="$start" -v b="$end" -v hz="$hz" -v s="$seconds" -v canvas="${canvas:-landscape}" \
    'BEGIN {printf "idle main window (%s): %.3f cores (goal <= 0.5)\n", canvas, (b - a) / hz / s}'
echo "busiest threads (cores):"
join "$work/before" "$work/after" |
    awk -v hz="$hz" -v s="$seconds" '{used[$2] += $5 - $3} END {for (n in used) printf "%8.3f  %s\n", used[n] / hz / s, n}' |
    sort -rn | head -8
