#!/usr/bin/env bash
# What zero-latency encoding costs: the live encoder's x264 / x265 settings with look-ahead and frame
# threads (what VideoEncoder used before) against the same settings tuned for zero latency (sliced
# threads for x264, wavefronts for x265), on the same raw input through the ffmpeg command line, which
# drives libx264 / libx265 through the same libavcodec calls.
# Prints, per case: CPU seconds per encoded second, bitrate, and PSNR (ffmpeg's psnr filter against the
# raw input), then the ratios zero-latency ÷ look-ahead.
# Usage: bench/encode_latency_cost.sh [seconds]   (default 10)
set -euo pipefail

seconds=${1:-10}
work=$(mktemp -d /tmp/divezuz-encode-cost.XXXXXX)
trap 'rm -rf "$work"' EXIT

# args: name size fps kbps codec tuned source
run_case() {
    local name=$1 size=$2 fps=$3 kbps=$4 codec=$5 tuned=$6 source=$7
    local raw="$work/$source-$size-$fps.yuv"
    if [[ ! -f $raw ]]; then
        local graph
        case $source in
        testsrc2) graph="testsrc2=size=$size:rate=$fps" ;;
        mandelbrot) graph="mandelbrot=size=$size:rate=$fps" ;;
        esac
        ffmpeg -v error -f lavfi -i "$graph" -t "$seconds" -pix_fmt yuv420p -f rawvideo -y "$raw"
    fi
    local input=(-f rawvideo -pix_fmt yuv420p -s "$size" -r "$fps" -i "$raw")
    local rate=(-b:v "${kbps}k" -minrate "${kbps}k" -maxrate "${kbps}k" -bufsize "${kbps}k"
        -g $((2 * fps)) -keyint_min $((2 * fps)) -bf 0)
    local enc
    if [[ $codec == h264 ]]; then
        enc=(-c:v libx264 -preset veryfast -x264-params scenecut=0:nal-hrd=cbr:force-cfr=1)
        [[ $tuned == 1 ]] && enc+=(-tune zerolatency -thread_type slice -threads 4)
    else
        enc=(-c:v libx265 -preset ultrafast -x265-params scenecut=0:strict-cbr=1:log-level=error)
        [[ $tuned == 1 ]] && enc+=(-tune zerolatency)
    fi
    # Raw elementary streams: decoded at the input's rate, frame n lines up with input frame n.
    local out="$work/$name.$codec"
    local log
    log=$(ffmpeg -hide_banner -nostats -benchmark "${input[@]}" "${enc[@]}" "${rate[@]}" -f "$codec" -y "$out" 2>&1)
    local cpu
    cpu=$(sed -nE 's/.*utime=([0-9.]+)s stime=([0-9.]+)s.*/\1 \2/p' <<<"$log" | awk '{print $1 + $2}')
    local psnr
    psnr=$(ffmpeg -hide_banner -nostats -f "$codec" -r "$fps" -i "$out" "${input[@]}" \
        -lavfi "[0:v]setpts=N[a];[1:v]setpts=N[b];[a][b]psnr" -f null - 2>&1 |
        sed -nE 's/.*PSNR .* average:([0-9.inf]+).*/\1/p')
    local bytes
    bytes=$(stat -c %s "$out")
    local kbits
    kbits=$(awk -v b="$bytes" -v s="$seconds" 'BEGIN {printf "%.0f", b * 8 / 1000 / s}')
    local cps
    cps=$(awk -v c="$cpu" -v s="$seconds" 'BEGIN {printf "%.3f", c / s}')
    printf '%-28s cpu_s_per_s %s  kbps %s  psnr %s\n' "$name" "$cps" "$kbits" "$psnr"
    echo "$name $cps $kbits $psnr" >>"$work/results"
}

for source in testsrc2 mandelbrot; do
    for spec in "1280x720 30 2500" "1920x1080 60 6000"; do
        read -r size fps kbps <<<"$spec"
        for codec in h264 hevc; do
            run_case "$codec-$source-$size@$fps-lookahead" "$size" "$fps" "$kbps" "$codec" 0 "$source"
            run_case "$codec-$source-$size@$fps-zerolatency" "$size" "$fps" "$kbps" "$codec" 1 "$source"
        done
    done
done

echo
echo "zero-latency ÷ look-ahead (CPU ratio, bitrate ratio, PSNR difference in dB):"
awk '{n = $1; sub(/-(lookahead|zerolatency)$/, "", n);
      if ($1 ~ /lookahead$/) { c[n] = $2; k[n] = $3; p[n] = $4 } else { z[n] = $2; zk[n] = $3; zp[n] = $4 } }
     END { for (n in c) printf "%-24s cpu %.2f  bitrate %.2f  psnr %+.2f dB\n", n, z[n] / c[n], zk[n] / k[n], zp[n] - p[n] }' \
    "$work/results" | sort
