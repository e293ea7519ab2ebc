#pragma once
/// The scale a canvas's CPU is held against: libswscale converting the moving game's BGRA frames to
/// NV12 (BT.709, video range), the frames' own size, on one core: CPU milliseconds per frame.

#include "bench/GamePattern.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <pthread.h>
#include <sched.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace divezuz::bench {

/// CPU ms per frame of converting `frames` of `pattern`'s frames, on a thread of its own pinned to
/// `core`; negative when libswscale refused the conversion. The frames are copied out first, eight
/// frames of their own taken in turn, more than the caches hold: as a capture hands out a picture it has
/// just written, not one the converter read a frame before.
inline double swscaleMsPerFrame(const GamePattern& pattern, int core, int frames = 90) {
    double result = -1;
    std::thread worker([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(core, &set);
        pthread_setaffinity_np(pthread_self(), sizeof set, &set);
        const int w = pattern.width(), h = pattern.height();
        // ffmpeg's own choice for its scale filter; at the same size only the chroma's filter is used.
        SwsContext* context = sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_NV12, SWS_BICUBIC,
                                             nullptr, nullptr, nullptr);
        if (!context) return;
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(context, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
        std::vector<std::uint8_t> luma(std::size_t(w) * h), chroma(std::size_t(w) * ((h + 1) / 2));
        std::uint8_t* planes[] = {luma.data(), chroma.data()};
        const int strides[] = {w, w};
        constexpr int kFrames = 8;
        const std::size_t frameBytes = std::size_t(w) * 4 * std::size_t(h);
        std::vector<std::uint8_t> copies(frameBytes * kFrames);
        for (int k = 0; k < kFrames; ++k)
            for (int y = 0; y < h; ++y)
                std::memcpy(copies.data() + frameBytes * std::size_t(k) + std::size_t(y) * std::size_t(w) * 4,
                            pattern.frame(k) + std::size_t(y) * pattern.stride(), std::size_t(w) * 4);
        auto convert = [&](long index) {
            const std::uint8_t* source[] = {copies.data() + frameBytes * std::size_t(index % kFrames)};
            const int sourceStride[] = {w * 4};
            sws_scale(context, source, sourceStride, 0, h, planes, strides);
        };
        convert(0); // tables and buffers made, pages touched
        timespec before, after;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        for (long i = 0; i < frames; ++i)
            convert(i);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        sws_freeContext(context);
        const double seconds =
            double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) * 1e-9;
        result = seconds * 1000 / frames;
    });
    worker.join();
    return result;
}

} // namespace divezuz::bench
