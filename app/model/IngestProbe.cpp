/*
 * Opens one transport and measures the time until it reports ready. probeIngest posts the set-up
 * to the queue, and the ready handler, the failed handler and the deadline all end in
 * Probe::finish, which tears the transport down and reports the result. The deadline's closure
 * owns the Probe while it waits.
 */
#include "app/model/IngestProbe.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/hostclock/HostClock.h"
#include "rtmp/RTMPTransport.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace divezuz {
namespace {

/// One probe: whichever of ready, failure and the deadline comes first ends it.
struct Probe {
    std::atomic<bool> finished{false};
    std::shared_ptr<RTMPTransport> transport;
    CancelHandle deadline;
    std::function<void(IngestProbeResult)> done;
    std::uint64_t start = 0;

    // Runs on the probe queue.
    void finish(IngestProbeResult result) {
        // exchange lets the first caller through; later ones return before touching the transport
        // or done.
        if (finished.exchange(true, std::memory_order_acq_rel)) return;
        deadline.cancel();
        if (transport) {
            transport->detach();
            transport->cancel();
            transport.reset(); // breaks the loop through the handlers
        }
        auto callback = std::move(done);
        done = nullptr;
        if (callback) callback(std::move(result));
    }
};

} // namespace

void probeIngest(SerialQueue& queue, const std::string& host, std::uint16_t port, bool tls,
                 double timeoutSeconds, std::optional<std::vector<std::uint8_t>> loopbackPinDER,
                 std::function<void(IngestProbeResult)> done) {
    auto probe = std::make_shared<Probe>();
    probe->done = std::move(done);
    if (port == 0) {
        queue.async([probe] { probe->finish({std::nullopt, "bad port"}); });
        return;
    }
    queue.async([probe, &queue, host, port, tls, timeoutSeconds, pin = std::move(loopbackPinDER)] {
        probe->transport = makeSocketTransport(RTMPTransportOptions{host, port, tls, pin}, queue);
        // Taken after the transport is made, so only the opening is timed.
        probe->start = HostClock::now();
        // Set before open, so finish has a deadline to cancel even if a handler comes at once.
        probe->deadline = queue.asyncAfter(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::duration<double>(timeoutSeconds)),
                                           [probe] {
                                               probe->finish({std::nullopt, "timed out"});
                                           });
        RTMPTransport::Handlers handlers;
        // Strong pointers here would tie Probe, transport and handlers into a cycle until finish
        // ran.
        std::weak_ptr<Probe> weak = probe;
        handlers.ready = [weak] {
            // A difference of 25,000,000 ns divided by 1e6 gives 25 ms.
            auto now = HostClock::now();
            if (auto p = weak.lock()) p->finish({double(now - p->start) / 1e6, std::nullopt});
        };
        handlers.failed = [weak](RTMPError error) {
            if (auto p = weak.lock()) p->finish({std::nullopt, error.description()});
        };
        probe->transport->open(std::move(handlers));
    });
}

} // namespace divezuz
