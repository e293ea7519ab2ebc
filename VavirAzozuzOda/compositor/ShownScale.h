#pragma once
/// How large the uses of a source's picture draw it, gathered from the render threads that draw it, for
/// a source whose pictures cost by their size: the largest fraction of its size, across and up, that a
/// use drew it at lately. A larger size is taken at once and given up only after no use has asked for it
/// for a while, so that uses drawing one picture at different sizes in turn never make it change size
/// frame by frame.

#include <atomic>
#include <cstdint>

namespace divezuz {

class ShownScale {
public:
    /// How long a larger size is kept after a use last drew the picture at it.
    static constexpr double kHoldSeconds = 1.0;

    struct Fraction {
        double across = 1;
        double up = 1;
    };

    /// Render threads: one use drew the picture at `across` × `up` of its size this frame (each clamped
    /// to at most 1: drawn at its size or larger). Never waits or allocates.
    void note(double across, double up);

    /// The producer's thread: the fraction to make the next picture at, `nowTicks` on the host clock.
    /// Whole until some use has said, and again once none has for kHoldSeconds.
    Fraction take(std::uint64_t nowTicks);

private:
    /// The largest noted since the last take, in steps of 1/kSteps rounded up; 0: none.
    static constexpr double kSteps = 65536;
    std::atomic<std::uint32_t> across_{0}, up_{0};
    // The producer's own.
    Fraction held_;
    std::uint64_t acrossAt_ = 0, upAt_ = 0, notedAt_ = 0;
    bool any_ = false;
};

} // namespace divezuz
