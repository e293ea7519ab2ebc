#pragma once
/// The process's one connection to the PipeWire sound server: a loop thread of its own, a mirror of
/// the server's registry, and reconnection after the server goes away.

#include "platform/pipewire/PipeWireError.h"
#include "platform/pipewire/PipeWireGraph.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pw_core;
struct pw_loop;
struct pw_thread_loop;

namespace divezuz {

class PipeWireConnection {
public:
    struct Options {
        /// The server's socket: a name under $XDG_RUNTIME_DIR or an absolute path; empty for the
        /// environment's choice ($PIPEWIRE_REMOTE, else "pipewire-0").
        std::string remote;
        /// Pause between attempts while the server is away.
        std::chrono::milliseconds retryInterval{1000};
    };

    /// What subscribers hear, on the loop thread with the loop locked. Keep it short; creating and
    /// destroying streams there is fine.
    struct Listener {
        /// The server is reachable again (true) or was lost (false). Streams made on the old
        /// connection must be destroyed when it is lost; they are useless and the core goes next.
        std::function<void(bool connected)> connectionChanged;
        /// Something was added to or removed from the registry.
        std::function<void()> graphChanged;
    };

    explicit PipeWireConnection(Options options);
    ~PipeWireConnection();
    PipeWireConnection(const PipeWireConnection&) = delete;
    PipeWireConnection& operator=(const PipeWireConnection&) = delete;

    /// The process-wide connection, made on first use with the remote set below.
    static std::shared_ptr<PipeWireConnection> shared();
    /// Chooses the socket the shared connection uses; only before its first use (tests, --remote).
    static void setSharedRemote(std::string remote);

    /// Connected now, or why not (from the last attempt).
    std::expected<void, PipeWireError> status() const;
    /// The error of status(), or "not running" while connected (for callers that found no core).
    PipeWireError failure() const;
    /// Waits for a connection and a complete registry mirror.
    std::expected<void, PipeWireError> waitConnected(std::chrono::milliseconds timeout);
    /// One round trip and the binds it caused: afterwards the mirror holds everything the server
    /// had announced when the call began.
    std::expected<void, PipeWireError> sync(std::chrono::milliseconds timeout = std::chrono::seconds(2));

    // The mirror, as of now. Any thread.
    std::vector<PipeWireNode> nodes() const;
    std::vector<PipeWirePort> ports() const;
    std::vector<PipeWireClient> clients() const;
    std::optional<PipeWireNode> node(std::uint32_t id) const;
    std::optional<PipeWireClient> client(std::uint32_t id) const;
    /// A value of the server's "default" metadata for the whole graph (subject 0), as raw text.
    std::optional<std::string> metadata(const std::string& key) const;
    /// The node.name of the default output device ("default.audio.sink").
    std::optional<std::string> defaultSinkName() const;
    /// The binary a node belongs to: its own application.process.binary, else its client's.
    std::string binaryOf(const PipeWireNode& node) const;

    using ListenerId = std::uint64_t;
    ListenerId addListener(Listener listener);
    /// After it returns the listener is never called again.
    void removeListener(ListenerId id);

    /// Counts connections made; streams compare it to know their core is the current one.
    std::uint64_t generation() const;

    /// Holds the loop lock (recursive), for code that touches the library's objects.
    class Lock {
    public:
        explicit Lock(const PipeWireConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pw_thread_loop* loop_;
    };

    // For the other classes of this folder, under Lock.
    pw_core* core() const;
    pw_thread_loop* threadLoop() const;
    bool isLoopThread() const;

    /// Ends the current connection as if the server had gone (tests of reconnection).
    void dropForTesting();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace divezuz
