#pragma once
/// How long a TCP connection (with its TLS handshake for rtmps) to an ingest server takes, without
/// sending any RTMP.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

class SerialQueue;

struct IngestProbeResult {
    /// Connect time; present exactly when the probe succeeded.
    std::optional<double> ms;
    /// Why it failed ("timed out", the network's or TLS layer's description).
    std::optional<std::string> error;
    friend bool operator==(const IngestProbeResult&, const IngestProbeResult&) = default;
};

/// Connects to `host`:`port` on the shared network thread, certificate and host name verified for
/// TLS (`loopbackPinDER` is an extra pin for loopback hosts only), and calls `done` once on `queue`.
void probeIngest(SerialQueue& queue, const std::string& host, std::uint16_t port, bool tls,
                 double timeoutSeconds, std::optional<std::vector<std::uint8_t>> loopbackPinDER,
                 std::function<void(IngestProbeResult)> done);

} // namespace divezuz
