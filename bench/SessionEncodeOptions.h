#pragma once
/// ffmpeg's output options for what a live session encodes, so that its peers pay for the same work.

#include <string>
#include <vector>

namespace divezuz::bench {

/// The session's encode at `rate` ("2500k"): x264 at veryfast, zero latency with `threads` slice
/// threads, CBR with HRD, no B-frames, key frames every two seconds; stereo AAC at 160 kb/s.
inline std::vector<std::string> sessionEncodeOptions(const std::string& rate, int fps, int threads) {
    return {"-c:v",         "libx264",
            "-preset",      "veryfast",
            "-tune",        "zerolatency",
            "-threads",     std::to_string(threads),
            "-b:v",         rate,
            "-minrate",     rate,
            "-maxrate",     rate,
            "-bufsize",     rate,
            "-g",           std::to_string(2 * fps),
            "-bf",          "0",
            "-x264-params", "scenecut=0:nal-hrd=cbr:force-cfr=1",
            "-pix_fmt",     "yuv420p",
            "-c:a",         "aac",
            "-b:a",         "160k"};
}

} // namespace divezuz::bench
