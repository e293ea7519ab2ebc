#pragma once
/// Free TCP ports on 127.0.0.1 for servers a test starts, so parallel test runs never collide.

#include <cstdint>

namespace divezuz::testing {

/// A port the kernel reports free on 127.0.0.1 right now (bound to port 0, then released).
std::uint16_t freeLoopbackPort();

/// Polls until something accepts TCP connections on 127.0.0.1:port or the timeout passes.
bool waitForLoopbackPort(std::uint16_t port, int timeoutMs = 5000);

} // namespace divezuz::testing
