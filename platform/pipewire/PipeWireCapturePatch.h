#pragma once
/// A capture stream that we link ourselves to every playing node a predicate picks, following nodes
/// as they come and go; the session manager links it to nothing.

#include "platform/pipewire/PipeWireConnection.h"
#include "platform/pipewire/PipeWireStream.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>

namespace divezuz {

class PipeWireCapturePatch {
public:
    /// Which nodes to hear; called on the loop thread with the mirror as it is then.
    using Predicate = std::function<bool(const PipeWireNode&)>;

    /// `capture` runs on the server's real-time thread: no locks, no allocation.
    static std::expected<std::unique_ptr<PipeWireCapturePatch>, PipeWireError>
    create(PipeWireConnection& connection, std::string name, Predicate wanted,
           PipeWireStream::CaptureCallback capture, PipeWireStream::StateCallback onState);
    ~PipeWireCapturePatch();
    PipeWireCapturePatch(const PipeWireCapturePatch&) = delete;
    PipeWireCapturePatch& operator=(const PipeWireCapturePatch&) = delete;

    /// How many source nodes are linked in now.
    std::size_t linkedNodes() const;
    std::uint32_t nodeId() const;

private:
    struct Impl;
    explicit PipeWireCapturePatch(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace divezuz
