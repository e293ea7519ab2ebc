#pragma once
/// The byte stream a publisher speaks RTMP over (TCP, with TLS for rtmps), reporting on the owner's queue.

#include "rtmp/RTMPError.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace divezuz {

class SerialQueue;

struct RTMPTransportOptions {
    std::string host; ///< as written in the URL, IPv6 literals with brackets
    std::uint16_t port = 0;
    bool tls = false;
    /// A DER certificate that is the only trust anchor, and must be the server's leaf, for loopback hosts.
    std::optional<std::vector<std::uint8_t>> loopbackPinDER;
};

/// Every handler runs on the owner's queue. After `cancel()` or `closeGracefully()` no handler runs again
/// but `taken`; write completions still arrive (with an error when the bytes never left).
class RTMPTransport {
public:
    struct Handlers {
        std::function<void()> ready; ///< connected (and TLS established)
        std::function<void(double seconds)> establishmentRTT;
        std::function<void(std::vector<std::uint8_t>)> received;
        std::function<void()> ended; ///< the server ended its stream
        std::function<void(RTMPError)> failed;
        /// How many of the bytes written so far the peer has taken (acknowledged), whenever that grows. A
        /// write completes once the bytes are handed to the network, which holds megabytes for a peer that
        /// stopped reading; only this says what reached it. Keeps coming while a close or cancel is still
        /// ending the connection, the last one as it closes; only `detach()` stops it.
        std::function<void(std::uint64_t bytes)> taken;
    };
    using WriteDone = std::function<void(std::size_t written, std::error_code error)>;

    virtual ~RTMPTransport() = default;
    virtual void open(Handlers handlers) = 0;
    /// Writes are sent in order, each as a whole.
    virtual void write(std::vector<std::uint8_t> bytes, WriteDone done) = 0;
    /// Sends what is queued, ends the outgoing stream and closes; closes at the latest after `grace`. The
    /// transport keeps itself alive until then, whoever still holds it.
    virtual void closeGracefully(std::chrono::milliseconds grace) = 0;
    /// Closes at once; queued bytes are dropped.
    virtual void cancel() = 0;
    /// Stops every further callback, write completions included; for an owner that is going away.
    virtual void detach() = 0;
};

using RTMPTransportFactory =
    std::function<std::shared_ptr<RTMPTransport>(const RTMPTransportOptions&, SerialQueue& queue)>;

/// TCP and TLS through the shared network thread, certificate chain and host name verified.
std::shared_ptr<RTMPTransport> makeSocketTransport(const RTMPTransportOptions& options, SerialQueue& queue);

} // namespace divezuz
