#!/usr/bin/env bash
# The filter benchmark collection as a scripted run streams it: 20 s live to an nginx RTMP ingest on
# loopback, once on the landscape canvas (1920x1080 at 30) and once on the vertical one (1080x1920 at 30),
# each with the studio pinned to the cores given (default 0,1). Reads each run's statistics log: frames
# rendered, frames repeated (a late canvas hands its last frame on), the share rendered (goal: at least
# 99 %), the mean and longest render.
# Usage: bench/filter_collection_run.sh path/to/divezuz [cores, default 0,1] [seconds, default 20]
set -euo pipefail

binary=${1:?the divezuz binary}
cores=${2:-0,1}
seconds=${3:-20}
work=$(mktemp -d /tmp/divezuz-filter-run.XXXXXX)
nginx_pid=""
cleanup() {
    [[ -n $nginx_pid ]] && kill -QUIT "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/logs"
cat >"$work/nginx.conf" <<EOF
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log info;
events { worker_connections 64; }
rtmp {
    server {
        listen 127.0.0.1:$port;  chunk_size 4096;
        application live {
            live on;
            allow publish 127.0.0.1; deny publish all;  allow play 127.0.0.1; deny play all;
        }
    }
}
EOF
nginx -p "$work" -e logs/error.log -c nginx.conf
for _ in $(seq 50); do [[ -s $work/nginx.pid ]] && break; sleep 0.1; done
nginx_pid=$(cat "$work/nginx.pid")

for canvas in landscape vertical; do
    cat >"$work/$canvas.json" <<EOF
{"duration": $seconds, "filterBenchmark": true, "canvas": "$canvas",
 "settings": {"landscape": {"width": 1920, "height": 1080, "fps": 30},
              "vertical": {"width": 1080, "height": 1920, "fps": 30}},
 "destinations": [{"id": "bench", "platform": "custom", "server": "rtmp://127.0.0.1:$port/live",
                   "key": "$canvas"}]}
EOF
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    taskset -c "$cores" "$binary" --scenario "$work/$canvas.json" --stats-file "$work/$canvas.jsonl" \
        >"$work/$canvas.log" 2>&1 || { echo "the $canvas run failed:" >&2; tail -5 "$work/$canvas.log" >&2; exit 1; }
    python3 - "$work/$canvas.jsonl" "$canvas" "$load" <<'EOF'
import json, sys
path, canvas, load = sys.argv[1:4]
last = [json.loads(line) for line in open(path) if line.strip()][-1]
c = last["compositor"]
rendered = c["framesRendered"].get(canvas, 0)
repeated = c.get("duplicatedFrames", {}).get(canvas, 0)
share = 100.0 * rendered / max(rendered + repeated, 1)
print(f"{canvas}: rendered {rendered}, repeated {repeated}, {share:.1f} % rendered, "
      f"mean render {c['avgRenderMs'].get(canvas, 0):.1f} ms, longest {c['maxRenderMs'].get(canvas, 0):.1f} ms "
      f"(load before: {load})")
EOF
done
