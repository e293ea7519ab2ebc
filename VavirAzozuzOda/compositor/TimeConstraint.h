#pragma once
/// Scheduling of the threads that must keep time: the compositor's canvas threads and the audio
/// mixer call both helpers first thing in their bodies.
///
/// Linux has no time-constraint class. The policy record is still computed (it documents the
/// thread's budget), and the thread gets the scheduling its role allows: the mixer asks for
/// real-time through rtkit, render threads only raise their normal priority, because a slow canvas
/// under a real-time policy would starve the machine.

#include "platform/dispatch/ThreadPolicy.h"

#include <cstdint>

namespace divezuz {

struct ThreadPriority {
    /// The highest priority an interactive thread gets without a real-time policy; refusals are ignored.
    static void makeUserInteractive();
};

struct TimeConstraint {
    /// In host ticks.
    struct Policy {
        std::uint32_t period = 0;
        std::uint32_t computation = 0;
        std::uint32_t constraint = 0;
        bool preemptible = true;
        friend bool operator==(const Policy&, const Policy&) = default;
    };

    /// period and computation in ticks, each capped at 4294967295; constraint = period.
    static Policy policy(double periodSeconds, double computationFraction);
    /// Applies `priority` to the calling thread (Realtime for the mixer, Raised for render threads)
    /// and returns the policy it stands for. A refusal leaves the thread as it was.
    static Policy apply(double periodSeconds, double computationFraction, QueuePriority priority);

    /// Canvas render threads: a 60 Hz period whatever the canvas rate, half of it for computing.
    static constexpr double kRenderPeriodSeconds = 1.0 / 60.0;
    static constexpr double kRenderComputationFraction = 0.5;
    /// The audio mixer: one 1024-frame block at 48 kHz, a quarter of it for computing.
    static constexpr double kMixerPeriodSeconds = 1024.0 / 48000.0;
    static constexpr double kMixerComputationFraction = 0.25;
};

} // namespace divezuz
