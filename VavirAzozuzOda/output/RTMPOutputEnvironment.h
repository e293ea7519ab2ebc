#pragma once
/// What an RTMP output takes from its surroundings: the clock, the random draw for backoff jitter, the
/// network and the watch interval. Tests replace them; the defaults are the real ones.
#include "rtmp/RTMPTransport.h"
#include <chrono>
#include <cstdint>
#include <functional>

namespace divezuz {

struct RTMPOutputEnvironment {
    std::function<std::uint64_t()> now;    ///< host ticks; the host clock when empty
    std::function<double()> random;        ///< uniform in [0, 1); the system generator when empty
    RTMPTransportFactory transportFactory; ///< real sockets when empty
    std::chrono::nanoseconds watchInterval = std::chrono::milliseconds(500);
};

} // namespace divezuz
