/*
 * Manages two separately allocated sample arrays through plain pointers and moves audio between
 * planar and interleaved layouts. The frame counts passed in must fit both the channels and the
 * caller's array.
 */
#include "VavirAzozuzOda/audio/StereoBuffer.h"

#include <cstring>

namespace divezuz {

StereoBuffer StereoBuffer::allocate(int capacity) {
    // A negative capacity counts as 0; the empty arrays still need deallocate().
    const int frames = capacity > 0 ? capacity : 0;
    return {new float[frames](), new float[frames](), frames};
}

// Clears just this copy's pointers; other copies of the struct must not be used afterwards.
void StereoBuffer::deallocate() {
    delete[] left;
    delete[] right;
    left = right = nullptr;
    capacity = 0;
}

// Real-time: no allocation, no locks.
void StereoBuffer::clear(int frames) {
    if (frames <= 0) return;
    std::memset(left, 0, sizeof(float) * static_cast<std::size_t>(frames));
    std::memset(right, 0, sizeof(float) * static_cast<std::size_t>(frames));
}

// Real-time: no allocation, no locks.
void StereoBuffer::copy(const StereoBuffer& from, int frames) {
    if (frames <= 0) return;
    const auto bytes = sizeof(float) * static_cast<std::size_t>(frames);
    // Each channel is tested alone, since two buffers may share one channel and not the other.
    if (left != from.left) std::memmove(left, from.left, bytes);
    if (right != from.right) std::memmove(right, from.right, bytes);
}

// Real-time: no allocation, no locks.
void StereoBuffer::interleave(float* into, int frames) const {
    for (int i = 0; i < frames; ++i) {
        into[2 * i] = left[i];
        into[2 * i + 1] = right[i];
    }
}

// Real-time: no allocation, no locks.
void StereoBuffer::deinterleave(const float* from, int frames) {
    for (int i = 0; i < frames; ++i) {
        left[i] = from[2 * i];
        right[i] = from[2 * i + 1];
    }
}

} // namespace divezuz
