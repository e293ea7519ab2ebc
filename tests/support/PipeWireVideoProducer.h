#pragma once
/// The test producer of PipeWire video (tests/support/video_producer: a Video/Source node with a
/// picture whose pixels tests can check) run against a test's PipeWireServer, its node id and frame
/// counts read from the lines it prints as it prints them.

#include "tests/support/PipeWireServer.h"
#include "tests/support/Process.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace divezuz::testing {

class PipeWireVideoProducer {
public:
    /// Starts the producer with `args` (see its source for them) and the server's environment.
    PipeWireVideoProducer(const PipeWireServer& server, const std::vector<std::string>& args);
    ~PipeWireVideoProducer();
    PipeWireVideoProducer(const PipeWireVideoProducer&) = delete;
    PipeWireVideoProducer& operator=(const PipeWireVideoProducer&) = delete;

    /// The id of its node, once it says the server made it; none when it does not within `timeout`.
    std::optional<std::uint32_t> node(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    /// The frame count of its "done" line (it stopped sending after --frames).
    std::optional<long> waitDone(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    /// Waits until it has sent `frames` frames (with --report).
    bool waitSent(long frames, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    /// Ends it (SIGTERM) and returns the count of frames it sent, from its last line.
    std::optional<long> stop();
    /// Everything it printed so far, for failure messages.
    const std::string& output() const { return output_; }
    Process& process() { return *process_; }

private:
    /// Reads what it printed until a line starting with `prefix` (after any seen before) or the deadline.
    std::optional<std::string> waitLine(const std::string& prefix, std::chrono::milliseconds timeout);
    bool readMore(std::chrono::milliseconds timeout);

    std::filesystem::path fifo_;
    std::unique_ptr<Process> process_;
    int fd_ = -1;
    std::string output_;
    std::size_t scanned_ = 0; // lines before this offset were handed out or skipped
    long sent_ = -1;
};

} // namespace divezuz::testing
