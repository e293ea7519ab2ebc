#pragma once
/// One open screen-sharing session of the desktop portal and the stream the user chose in its picker.

#include "platform/screencast/ScreenCastError.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace divezuz {

class PortalConnection;

class ScreenCastSession {
public:
    enum class SourceType { monitor, window, virtualMonitor };
    /// How the session asked for the pointer: left out, drawn into the picture, or sent beside it.
    enum class CursorMode { hidden, embedded, metadata };
    struct Stream {
        std::uint32_t node = 0; ///< the PipeWire node that carries the picture
        SourceType type = SourceType::monitor;
        int width = 0, height = 0, x = 0, y = 0; ///< 0 size when the portal did not say
    };

    /// Keeps a closing handler registered while it lives: once it is dropped the handler is not called
    /// again, and a call running on another thread has finished. It may be dropped inside the handler.
    class ClosedWatch {
    public:
        ClosedWatch() = default;
        ClosedWatch(ClosedWatch&&) noexcept = default;
        ClosedWatch& operator=(ClosedWatch&& other) noexcept;
        ~ClosedWatch();
        struct Entry;

    private:
        friend class ScreenCastSession;
        explicit ClosedWatch(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
        std::shared_ptr<Entry> entry_;
    };

    /// Made on the portal thread once the desktop's picker has answered; `handle` is the portal's session.
    ScreenCastSession(std::shared_ptr<PortalConnection> connection, std::string handle, Stream stream,
                      CursorMode cursorMode, std::chrono::milliseconds answerTimeout);
    /// Closes the session at the portal unless the desktop already has: the sharing ends.
    ~ScreenCastSession();
    ScreenCastSession(const ScreenCastSession&) = delete;
    ScreenCastSession& operator=(const ScreenCastSession&) = delete;

    const Stream& stream() const { return stream_; }
    CursorMode cursorMode() const { return cursorMode_; }

    /// A new connection to the PipeWire remote that sees the stream: a close-on-exec file descriptor the
    /// caller owns. Each capture needs its own. Waits for the portal at most the answer timeout.
    std::expected<int, ScreenCastError> openRemote() const;

    /// Whether the desktop has ended the session (its Closed signal, or the portal left the bus).
    bool isClosed() const;
    /// `handler` is told once, on the portal thread, when the desktop ends the session (soon after this
    /// call when it already has), for as long as the returned watch lives.
    [[nodiscard]] ClosedWatch onClosed(std::function<void()> handler);

private:
    struct Link;
    const std::shared_ptr<PortalConnection> connection_;
    const Stream stream_;
    const CursorMode cursorMode_;
    const std::chrono::milliseconds answerTimeout_;
    std::shared_ptr<Link> link_;
};

std::string_view toString(ScreenCastSession::SourceType type);
std::string_view toString(ScreenCastSession::CursorMode mode);

} // namespace divezuz
