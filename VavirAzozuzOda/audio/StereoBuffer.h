#pragma once
/// Two planar channels of Float samples; copies share memory, the allocator frees it once.

namespace divezuz {

struct StereoBuffer {
    float* left = nullptr;
    float* right = nullptr;
    int capacity = 0;

    /// Zero-filled channels of `capacity` frames (control side only).
    static StereoBuffer allocate(int capacity);
    void deallocate();

    // The operations below are real-time safe: no allocation, no locks.
    void clear(int frames);
    float* channel(int index) const { return index == 0 ? left : right; }
    /// Overlap-safe; a channel that is its own source is left alone.
    void copy(const StereoBuffer& from, int frames);
    /// Writes L0, R0, L1, R1, ...
    void interleave(float* into, int frames) const;
    void deinterleave(const float* from, int frames);
};

} // namespace divezuz
