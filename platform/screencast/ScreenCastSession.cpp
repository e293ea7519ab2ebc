/*
 * Holds an open sharing session, reports when the desktop ends it and fetches PipeWire connections
 * for it. Its Link does the D-Bus work on the portal thread. A session ends through markClosed()
 * when the desktop or the portal goes away, or through end() when the owner lets go, and the
 * closed flag makes sure that only the first counts. openRemote() waits for an answer from the
 * portal thread, or calls the bus directly when it is already on that thread.
 */
#include "platform/screencast/ScreenCastSession.h"

#include "platform/dispatch/ThreadAnnotations.h"
#include "platform/log/LogSink.h"
#include "platform/screencast/CallbackGate.h"
#include "platform/screencast/PortalConnection.h"

#include <fmt/format.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <fcntl.h>
#include <future>
#include <vector>

namespace divezuz {

// Owned by the ClosedWatch; the Link keeps only weak references, so dropping the watch also
// retires the handler.
struct ScreenCastSession::ClosedWatch::Entry {
    CallbackGate gate;
    std::function<void()> handler;
};

/// The portal thread's side of a session: its handle, the watch on its Closed signal and its watchers.
struct ScreenCastSession::Link {
    Link(std::shared_ptr<PortalConnection> portal, std::string sessionHandle)
        : connection(std::move(portal)), handle(std::move(sessionHandle)) {}

    // Both callbacks hold a bare this, so stopWatching() has to run before the Link is destroyed.
    void start() {
        closedSignal =
            connection->match(portalSignalRule(handle, "org.freedesktop.portal.Session", "Closed"),
                              [this](sd_bus_message*) { markClosed("the desktop ended the session"); });
        goneWatch = connection->watchPortalGone([this] { markClosed("the desktop portal left the bus"); });
    }

    void markClosed(const char* why) {
        // The Closed signal and the portal's exit can both arrive; the exchange lets only the
        // first one notify. It also keeps end() from sending Close for a session that is already
        // gone.
        if (closed.exchange(true)) return;
        writeLog(LogLevel::Info, kLogSubsystem, "ScreenCast", fmt::format("Screen sharing ended: {}", why));
        stopWatching();
        std::vector<std::shared_ptr<ClosedWatch::Entry>> told;
        {
            // Entries are only collected under the lock and called after it is released, so a
            // handler may call onClosed() or drop its watch without a deadlock. The strong
            // references keep the entries alive meanwhile.
            LockGuard guard(lock);
            for (auto& weak : watches)
                if (auto entry = weak.lock()) told.push_back(std::move(entry));
            watches.clear();
        }
        for (auto& entry : told)
            entry->gate.pass([&] { entry->handler(); });
    }

    void stopWatching() {
        closedSignal.reset();
        if (goneWatch) connection->unwatchPortalGone(goneWatch);
        goneWatch = 0;
    }

    /// The owner let go: the sharing ends at the portal too.
    void end() {
        // Comes before the early return, so that no callback is left pointing at a Link about to
        // be freed. Repeating it after markClosed() does nothing.
        stopWatching();
        if (closed.exchange(true)) return;
        writeLog(LogLevel::Debug, kLogSubsystem, "ScreenCast", fmt::format("Closing the session {}", handle));
        auto close = connection->newCall(handle.c_str(), "org.freedesktop.portal.Session", "Close");
        connection->send(close.get());
    }

    const std::shared_ptr<PortalConnection> connection;
    const std::string handle;
    std::atomic<bool> closed{false};
    Mutex lock;
    std::vector<std::weak_ptr<ClosedWatch::Entry>> watches GUARDED_BY(lock);
    // The portal thread's own.
    PortalConnection::Slot closedSignal;
    std::uint64_t goneWatch = 0;
};

ScreenCastSession::ClosedWatch& ScreenCastSession::ClosedWatch::operator=(ClosedWatch&& other) noexcept {
    if (this != &other) {
        // Retires the handler being replaced. Without the self-assignment test this would close
        // the gate of the watch being kept.
        if (entry_) entry_->gate.close();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

ScreenCastSession::ClosedWatch::~ClosedWatch() {
    if (entry_) entry_->gate.close();
}

ScreenCastSession::ScreenCastSession(std::shared_ptr<PortalConnection> connection, std::string handle,
                                     Stream stream, CursorMode cursorMode,
                                     std::chrono::milliseconds answerTimeout)
    : connection_(std::move(connection)), stream_(stream), cursorMode_(cursorMode),
      answerTimeout_(answerTimeout), link_(std::make_shared<Link>(connection_, std::move(handle))) {
    link_->start();
}

ScreenCastSession::~ScreenCastSession() {
    // The task owns the Link, which therefore lives until end() has run on the portal thread, even
    // though the session itself is gone by then.
    connection_->post([link = std::move(link_)] { link->end(); });
}

bool ScreenCastSession::isClosed() const {
    return link_->closed.load();
}

ScreenCastSession::ClosedWatch ScreenCastSession::onClosed(std::function<void()> handler) {
    auto entry = std::make_shared<ClosedWatch::Entry>();
    entry->handler = std::move(handler);
    bool already = false;
    {
        // The flag is checked under the lock that markClosed() takes after setting it. If it is
        // still false, the entry is in the list before markClosed() collects it; if it is true,
        // the handler is posted below. Neither order loses the notice or gives it twice.
        LockGuard guard(link_->lock);
        already = link_->closed.load();
        if (!already) link_->watches.push_back(entry);
    }
    if (already)
        connection_->post([weak = std::weak_ptr(entry)] {
            if (auto e = weak.lock()) e->gate.pass([&] { e->handler(); });
        });
    return ClosedWatch(std::move(entry));
}

namespace {

std::expected<int, ScreenCastError> remoteFromReply(sd_bus_message* reply, const sd_bus_error* error) {
    const auto failed = [](std::string why) {
        return std::unexpected(ScreenCastError{
            ScreenCastError::Kind::failed,
            fmt::format("The desktop portal did not open the screen's PipeWire connection ({})", why)});
    };
    if (!reply) return failed("the call could not be sent");
    if (error && sd_bus_error_is_set(error)) return failed(error->message ? error->message : error->name);
    // The duplicate made below gets number 3 or higher, clear of the standard streams, and stays
    // open after the reply is freed.
    int fd = -1;
    if (sd_bus_message_read(reply, "h", &fd) < 0 || fd < 0) return failed("its answer held no descriptor");
    // The reply owns the descriptor it carries.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) return failed("no descriptor left");
    return own;
}

} // namespace

std::expected<int, ScreenCastError> ScreenCastSession::openRemote() const {
    if (isClosed())
        return std::unexpected(
            ScreenCastError{ScreenCastError::Kind::failed, "The desktop has ended this screen sharing"});
    const auto newCall = [](PortalConnection& connection, const std::string& handle) {
        auto message =
            connection.newCall(kPortalObjectPath, "org.freedesktop.portal.ScreenCast", "OpenPipeWireRemote");
        if (message && (sd_bus_message_append(message.get(), "o", handle.c_str()) < 0 ||
                        sd_bus_message_append(message.get(), "a{sv}", 0) < 0))
            message.reset();
        return message;
    };
    if (connection_->onPortalThread()) {
        // Asked from inside a portal callback: this thread's loop cannot answer while it waits, so wait
        // on the bus itself.
        auto message = newCall(*connection_, link_->handle);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const auto usec =
            std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(answerTimeout_).count());
        if (message) sd_bus_call(connection_->bus(), message.get(), usec, &error, &reply);
        auto result = remoteFromReply(message ? reply : nullptr, &error);
        // Freed only after remoteFromReply has duplicated the descriptor and copied the error
        // text.
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return result;
    }
    using Answer = std::expected<int, ScreenCastError>;
    // Shared with the reply callback, which may still run after the wait below has given up.
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    // Captures copies instead of this, so a late answer does not depend on the session still
    // existing.
    connection_->post([connection = connection_, link = link_, answer, timeout = answerTimeout_, newCall] {
        auto message = newCall(*connection, link->handle);
        // Starts as an error, so a message that could not be built ends in the else branch and the
        // promise is still answered.
        std::expected<PortalConnection::Slot, std::string> slot = std::unexpected(std::string());
        if (message)
            slot =
                connection->call(message.get(), timeout, [answer](sd_bus_message* m, const sd_bus_error* e) {
                    answer->set_value(remoteFromReply(m, e));
                });
        // The slot is let go, not destroyed with this task, because the answer comes only after
        // the task has returned.
        if (slot)
            PortalConnection::letGo(std::move(*slot));
        else
            answer->set_value(remoteFromReply(nullptr, nullptr));
    });
    // The call itself ends with its timeout; the margin covers a portal thread busy elsewhere.
    if (future.wait_for(answerTimeout_ + std::chrono::seconds(5)) != std::future_status::ready)
        return std::unexpected(
            ScreenCastError{ScreenCastError::Kind::failed,
                            "The desktop portal did not open the screen's PipeWire connection in time"});
    return future.get();
}

std::string_view toString(ScreenCastSession::SourceType type) {
    switch (type) {
    case ScreenCastSession::SourceType::monitor:
        return "monitor";
    case ScreenCastSession::SourceType::window:
        return "window";
    case ScreenCastSession::SourceType::virtualMonitor:
        return "virtualMonitor";
    }
    // Reached only by a value outside the enumeration.
    return "monitor";
}

std::string_view toString(ScreenCastSession::CursorMode mode) {
    switch (mode) {
    case ScreenCastSession::CursorMode::hidden:
        return "hidden";
    case ScreenCastSession::CursorMode::embedded:
        return "embedded";
    case ScreenCastSession::CursorMode::metadata:
        return "metadata";
    }
    return "hidden";
}

} // namespace divezuz
