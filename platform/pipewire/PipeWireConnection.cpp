/*
 * Holds one client connection to the PipeWire server, mirrors its graph and reconnects on a timer.
 * Registry and info events arrive on the loop thread, go into the maps under `mirrorMutex`, and
 * are passed on to the listeners once that mutex is released. The loop lock guards the core, the
 * proxies and the listeners; the mutex guards what other threads may read. A new connection counts
 * as ready after two round trips to the server. A loss reported by the core is handed to the
 * timer, which tears everything down and arms the next attempt.
 */
#include "platform/pipewire/PipeWireConnection.h"

#include "platform/log/LogSink.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <time.h>

namespace divezuz {

namespace {

void logError(std::string_view message) {
    writeLog(LogLevel::Error, kLogSubsystem, "PipeWire", message);
}
void logInfo(std::string_view message) {
    writeLog(LogLevel::Info, kLogSubsystem, "PipeWire", message);
}

// No dictionary, no such key and an empty value give the same empty string; the info callbacks
// take that as nothing new.
std::string text(const spa_dict* props, const char* key) {
    const char* value = props ? spa_dict_lookup(props, key) : nullptr;
    return value ? std::string(value) : std::string();
}

// The whole value has to be a decimal number: "42" gives 42, while "42x" and an empty value give
// nothing.
std::optional<std::uint32_t> number(const spa_dict* props, const char* key) {
    const char* value = props ? spa_dict_lookup(props, key) : nullptr;
    if (!value || !*value) return std::nullopt;
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(value, &end, 10);
    if (*end != '\0') return std::nullopt;
    return static_cast<std::uint32_t>(parsed);
}

std::once_flag libraryInit;

// The mutex covers both the name and the pointer, so that threads asking at the same time get the
// same connection.
struct SharedSlot {
    std::mutex mutex;
    std::string remote;
    std::shared_ptr<PipeWireConnection> connection;
};

SharedSlot& sharedSlot() {
    static SharedSlot slot;
    return slot;
}

} // namespace

struct PipeWireConnection::Impl {
    // One bound registry object (node, client or the default metadata) and its listener.
    struct Bound {
        Impl* impl = nullptr;
        std::uint32_t id = 0;
        pw_proxy* proxy = nullptr;
        // PipeWire chains this hook into a list by its address, so a Bound must not move in
        // memory; the map therefore holds pointers.
        spa_hook listener{};
    };

    Options options;
    pw_thread_loop* threadLoop = nullptr;
    pw_context* context = nullptr;
    spa_source* timer = nullptr;
    // One timer does two jobs: when set, `pendingLoss` waits to be dealt with; when clear, an
    // attempt to connect is due.
    bool timerIsLoss = false;
    PipeWireError pendingLoss;

    // Loop-thread state, under the loop lock.
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};
    std::map<std::uint32_t, std::unique_ptr<Bound>> bound;
    int lastSyncSeq = -1;
    // -1 while the first round trip is out, then the number of the second one, and -2 once that is
    // answered.
    int readySeq = -1;
    std::map<ListenerId, Listener> listeners;
    // Counts up from 1 and is not wound back, so an id of 0 stands for no listener.
    ListenerId nextListener = 1;

    // The mirror and status, readable from any thread.
    mutable std::mutex mirrorMutex;
    std::map<std::uint32_t, PipeWireNode> nodes;
    std::map<std::uint32_t, PipeWirePort> ports;
    std::map<std::uint32_t, PipeWireClient> clients;
    std::map<std::string, std::string> metadata;
    // Starts as a failure, so status() has something to report until connect() succeeds.
    std::optional<PipeWireError> error{PipeWireError{PipeWireError::Kind::noDaemon, 0, {}}};
    bool ready = false;
    // Goes up with each core obtained. Whoever keeps proxies can compare numbers to see whether
    // they belong to the present core: 1 for the first connection, 2 after a reconnect.
    std::uint64_t generation = 0;

    // PipeWire keeps pointers to these tables instead of copying them, so they live as long as the
    // listeners that use them.
    pw_core_events coreEvents{};
    pw_registry_events registryEvents{};
    pw_node_events nodeEvents{};
    pw_client_events clientEvents{};
    pw_metadata_events metadataEvents{};

    // Fires once, counted from now; arming again replaces the time set before. 1500 ms becomes 1 s
    // and 500,000,000 ns.
    void arm(std::chrono::milliseconds delay) {
        timespec value{};
        value.tv_sec = delay.count() / 1000;
        value.tv_nsec = (delay.count() % 1000) * 1'000'000;
        if (value.tv_sec == 0 && value.tv_nsec == 0) value.tv_nsec = 1; // zero would disarm
        pw_loop_update_timer(pw_thread_loop_get_loop(threadLoop), timer, &value, nullptr, false);
    }

    // A callback may add or remove listeners, which would upset a loop over the map itself. So the
    // ids are copied first and each is looked up again: one removed by an earlier callback is
    // skipped, and one added meanwhile waits for the next change.
    void notifyGraph() {
        std::vector<ListenerId> ids;
        for (auto& [id, l] : listeners)
            ids.push_back(id);
        for (auto id : ids) {
            auto it = listeners.find(id);
            if (it != listeners.end() && it->second.graphChanged) it->second.graphChanged();
        }
    }

    void notifyConnection(bool connected) {
        std::vector<ListenerId> ids;
        for (auto& [id, l] : listeners)
            ids.push_back(id);
        for (auto id : ids) {
            auto it = listeners.find(id);
            if (it != listeners.end() && it->second.connectionChanged)
                it->second.connectionChanged(connected);
        }
    }

    // Takes `mirrorMutex` itself, so it must not be called with that mutex held.
    void setError(std::optional<PipeWireError> e) {
        std::lock_guard lock(mirrorMutex);
        error = std::move(e);
    }

    // Needs the loop lock or the loop thread. On failure the core stays null and the reason is
    // stored; arming the next attempt is left to the caller.
    bool connect() {
        pw_properties* props = nullptr;
        // With null properties PipeWire picks its default server. Otherwise the connect call takes
        // over the properties, so they are not freed here.
        if (!options.remote.empty())
            props = pw_properties_new(PW_KEY_REMOTE_NAME, options.remote.c_str(), nullptr);
        core = pw_context_connect(context, props, 0);
        if (!core) {
            setError(PipeWireError::fromErrno(errno, std::strerror(errno)));
            return false;
        }
        pw_core_add_listener(core, &coreListener, &coreEvents, this);
        registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
        // The loop cannot dispatch while we hold it, so the listener is in place before the first
        // global is delivered.
        pw_registry_add_listener(registry, &registryListener, &registryEvents, this);
        {
            std::lock_guard lock(mirrorMutex);
            // From here status() succeeds although the mirror is still filling; waitConnected()
            // asks for `ready` as well.
            error.reset();
            ++generation;
        }
        // Two round trips: the first delivers every global, the second the info of what we bound.
        readySeq = -1;
        lastSyncSeq = pw_core_sync(core, PW_ID_CORE, 0);
        return true;
    }

    // Bound objects go first, then the registry, then the core they all speak through. Works
    // without a core too, as the destructor may need. `error` and `generation` stay as they are,
    // so the reason for a loss can still be read.
    void teardown() {
        // Disconnecting the core only detaches the proxies still alive; they are ours to destroy.
        for (auto& [id, b] : bound) {
            spa_hook_remove(&b->listener);
            pw_proxy_destroy(b->proxy);
        }
        bound.clear();
        if (registry) {
            spa_hook_remove(&registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
            registry = nullptr;
        }
        if (core) {
            spa_hook_remove(&coreListener);
            pw_core_disconnect(core);
            core = nullptr;
        }
        std::lock_guard lock(mirrorMutex);
        nodes.clear();
        ports.clear();
        clients.clear();
        metadata.clear();
        ready = false;
    }

    // The order matters to listeners. The error is stored first, so a status() call from a
    // callback already fails. Those told of a connection hear of its end while the core still
    // stands and can release what they made on it. The graph notice comes after the teardown, when
    // the mirror is empty. A connection that had not become ready ends without the first notice.
    void lose(PipeWireError why) {
        const bool wasReady = [&] {
            std::lock_guard lock(mirrorMutex);
            return ready;
        }();
        setError(why);
        logError("lost the sound server: " + why.message());
        if (wasReady) notifyConnection(false);
        teardown();
        notifyGraph();
        // The timer's next expiry is to connect, not to report this loss again.
        timerIsLoss = false;
        arm(options.retryInterval);
    }

    void onTimer() {
        if (timerIsLoss) {
            lose(pendingLoss);
            return;
        }
        if (core) return;
        if (!connect()) arm(options.retryInterval);
    }

    // Loop thread callbacks.
    static void onCoreDone(void* data, std::uint32_t id, int seq) {
        auto* self = static_cast<Impl*>(data);
        if (id != PW_ID_CORE) return;
        // If connect() got number 7, the answer to 7 sends the second round trip, say 8, and the
        // answer to 8 marks the connection ready. Answers to sync() match neither number and just
        // reach the signal below.
        if (seq == self->lastSyncSeq && self->readySeq == -1) {
            self->readySeq = pw_core_sync(self->core, PW_ID_CORE, 0);
            self->lastSyncSeq = self->readySeq;
            return;
        }
        if (seq == self->readySeq) {
            // Makes both tests fail from now on, so readiness is announced once per connection.
            self->readySeq = -2;
            {
                std::lock_guard lock(self->mirrorMutex);
                self->ready = true;
            }
            logInfo("connected to the sound server");
            self->notifyConnection(true);
            self->notifyGraph();
        }
        // Wakes threads in waitConnected() and sync(); they check their own condition again, so a
        // needless wake does no harm.
        pw_thread_loop_signal(self->threadLoop, false);
    }

    static void onCoreError(void* data, std::uint32_t id, int, int res, const char* message) {
        auto* self = static_cast<Impl*>(data);
        // An error on another object, such as a link that was refused, does not end the
        // connection.
        if (id != PW_ID_CORE) return;
        // A broken pipe or refused access ends the connection; another result just wakes the
        // waiting threads.
        if (res == -EPIPE || res == -EACCES || res == -EPERM) {
            // Never tear the core down inside its own callback.
            self->pendingLoss = PipeWireError::fromErrno(res, message ? message : "");
            // Stored at once, so a thread woken below finds the reason before the timer has run.
            self->setError(self->pendingLoss);
            self->timerIsLoss = true;
            self->arm(std::chrono::milliseconds(0));
        }
        pw_thread_loop_signal(self->threadLoop, false);
    }

    // The announcement carries just some of an object's properties. Nodes and clients are entered
    // with those and then bound, so that their info events fill in the rest; a port's announcement
    // already has what the mirror keeps.
    static void onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                         const spa_dict* props) {
        auto* self = static_cast<Impl*>(data);
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
            PipeWireNode node;
            node.id = id;
            node.name = text(props, PW_KEY_NODE_NAME);
            node.description = text(props, PW_KEY_NODE_DESCRIPTION);
            node.mediaClass = text(props, PW_KEY_MEDIA_CLASS);
            node.clientId = number(props, PW_KEY_CLIENT_ID);
            {
                // The block ends before the listeners are called: one that reads nodes() locks
                // this mutex again on the same thread, which would deadlock.
                std::lock_guard lock(self->mirrorMutex);
                self->nodes[id] = node;
            }
            self->bind(id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE);
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
            PipeWirePort port;
            port.id = id;
            // 0 is the id of the core, so a port that names no node is not taken for some node's
            // port.
            port.nodeId = number(props, PW_KEY_NODE_ID).value_or(0);
            port.output = text(props, PW_KEY_PORT_DIRECTION) == "out";
            port.monitor = text(props, PW_KEY_PORT_MONITOR) == "true";
            port.channel = text(props, PW_KEY_AUDIO_CHANNEL);
            std::lock_guard lock(self->mirrorMutex);
            self->ports[id] = port;
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
            PipeWireClient client;
            client.id = id;
            if (auto pid = number(props, PW_KEY_SEC_PID)) client.pid = static_cast<int>(*pid);
            {
                std::lock_guard lock(self->mirrorMutex);
                self->clients[id] = client;
            }
            self->bind(id, PW_TYPE_INTERFACE_Client, PW_VERSION_CLIENT);
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
            // The object named "default" holds the entry defaultSinkName() reads; others are not
            // followed. Nothing in the mirror has changed yet, so no notice goes out.
            if (text(props, PW_KEY_METADATA_NAME) == "default")
                self->bind(id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA);
            return;
        } else {
            return;
        }
        self->notifyGraph();
    }

    // Called for objects of whatever type. An id that is in none of the three maps, a link's for
    // example, changes nothing and notifies nobody.
    static void onGlobalRemove(void* data, std::uint32_t id) {
        auto* self = static_cast<Impl*>(data);
        auto it = self->bound.find(id);
        if (it != self->bound.end()) {
            // The hook is taken out while the Bound that contains it and the proxy it hangs on
            // both still exist.
            spa_hook_remove(&it->second->listener);
            pw_proxy_destroy(it->second->proxy);
            self->bound.erase(it);
        }
        bool changed = false;
        {
            std::lock_guard lock(self->mirrorMutex);
            // Added up rather than joined with ||, so that all three maps are tried.
            changed = self->nodes.erase(id) + self->ports.erase(id) + self->clients.erase(id) > 0;
        }
        if (changed) self->notifyGraph();
    }

    // The listener gets the Bound as its data, which leads a callback back to both the Impl and
    // the id. onGlobal() passes three types, so the last branch is the metadata.
    void bind(std::uint32_t id, const char* type, std::uint32_t version) {
        auto b = std::make_unique<Bound>();
        b->impl = this;
        b->id = id;
        b->proxy = static_cast<pw_proxy*>(pw_registry_bind(registry, id, type, version, 0));
        // Without a proxy the mirror keeps the entry with what the announcement said.
        if (!b->proxy) return;
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0)
            pw_node_add_listener(reinterpret_cast<pw_node*>(b->proxy), &b->listener, &nodeEvents, b.get());
        else if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0)
            pw_client_add_listener(reinterpret_cast<pw_client*>(b->proxy), &b->listener, &clientEvents,
                                   b.get());
        else
            pw_metadata_add_listener(reinterpret_cast<pw_metadata*>(b->proxy), &b->listener, &metadataEvents,
                                     b.get());
        // Moving the pointer leaves the Bound where it is, so the address given to the listener
        // stays good.
        bound[id] = std::move(b);
    }

    static void onNodeInfo(void* data, const pw_node_info* info) {
        auto* b = static_cast<Bound*>(data);
        if (!info->props) return;
        {
            std::lock_guard lock(b->impl->mirrorMutex);
            auto it = b->impl->nodes.find(b->id);
            // Without an entry there is nothing to fill in, and creating one would bring back a
            // node that was removed.
            if (it == b->impl->nodes.end()) return;
            auto& node = it->second;
            // An empty value leaves the old one in place, so a name known from the announcement
            // survives an update that lacks it.
            if (auto v = text(info->props, PW_KEY_NODE_NAME); !v.empty()) node.name = v;
            if (auto v = text(info->props, PW_KEY_NODE_DESCRIPTION); !v.empty()) node.description = v;
            if (auto v = text(info->props, PW_KEY_MEDIA_CLASS); !v.empty()) node.mediaClass = v;
            if (auto v = text(info->props, PW_KEY_APP_PROCESS_BINARY); !v.empty()) node.binary = v;
            if (auto v = text(info->props, PW_KEY_APP_NAME); !v.empty()) node.appName = v;
            if (auto v = text(info->props, PW_KEY_APP_ICON_NAME); !v.empty()) node.iconName = v;
            if (auto v = number(info->props, PW_KEY_CLIENT_ID)) node.clientId = v;
        }
        b->impl->notifyGraph();
    }

    static void onClientInfo(void* data, const pw_client_info* info) {
        auto* b = static_cast<Bound*>(data);
        if (!info->props) return;
        {
            std::lock_guard lock(b->impl->mirrorMutex);
            auto it = b->impl->clients.find(b->id);
            if (it == b->impl->clients.end()) return;
            // binaryOf() falls back on this value for nodes that do not name a binary themselves.
            if (auto v = text(info->props, PW_KEY_APP_PROCESS_BINARY); !v.empty()) it->second.binary = v;
            if (auto v = text(info->props, PW_KEY_APP_NAME); !v.empty()) it->second.appName = v;
            if (auto v = text(info->props, PW_KEY_APP_ICON_NAME); !v.empty()) it->second.iconName = v;
            if (auto pid = number(info->props, PW_KEY_SEC_PID)) it->second.pid = static_cast<int>(*pid);
        }
        b->impl->notifyGraph();
    }

    // No key means that the subject's entries are all gone, a key without a value that this one
    // is.
    static int onMetadataProperty(void* data, std::uint32_t subject, const char* key, const char*,
                                  const char* value) {
        auto* b = static_cast<Bound*>(data);
        // Settings of the server as a whole hang on subject 0; those about single nodes are left
        // out.
        if (subject != PW_ID_CORE) return 0;
        {
            std::lock_guard lock(b->impl->mirrorMutex);
            if (!key)
                b->impl->metadata.clear();
            else if (!value)
                b->impl->metadata.erase(key);
            else
                b->impl->metadata[key] = value;
        }
        b->impl->notifyGraph();
        return 0;
    }
};

// A server that cannot be reached is no failure here: the object comes up with its timer armed,
// and status() tells the reason. The event tables are filled before connect(), which hands them to
// PipeWire.
PipeWireConnection::PipeWireConnection(Options options) : impl_(std::make_unique<Impl>()) {
    std::call_once(libraryInit, [] { pw_init(nullptr, nullptr); });
    auto& d = *impl_;
    d.options = std::move(options);
    d.coreEvents.version = PW_VERSION_CORE_EVENTS;
    d.coreEvents.done = &Impl::onCoreDone;
    d.coreEvents.error = &Impl::onCoreError;
    d.registryEvents.version = PW_VERSION_REGISTRY_EVENTS;
    d.registryEvents.global = &Impl::onGlobal;
    d.registryEvents.global_remove = &Impl::onGlobalRemove;
    d.nodeEvents.version = PW_VERSION_NODE_EVENTS;
    d.nodeEvents.info = &Impl::onNodeInfo;
    d.clientEvents.version = PW_VERSION_CLIENT_EVENTS;
    d.clientEvents.info = &Impl::onClientInfo;
    d.metadataEvents.version = PW_VERSION_METADATA_EVENTS;
    d.metadataEvents.property = &Impl::onMetadataProperty;

    d.threadLoop = pw_thread_loop_new("pipewire", nullptr);
    pw_loop* loop = pw_thread_loop_get_loop(d.threadLoop);
    // The real-time client configuration: its module gives the data thread, where our streams'
    // process callbacks run, real-time scheduling (directly where the process may, else through
    // rtkit), as every audio client of a desktop has it. Without it a busy machine starves that
    // thread and the whole graph skips cycles.
    d.context = pw_context_new(loop, pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    // Created disarmed; it does nothing until arm() sets a time.
    d.timer = pw_loop_add_timer(
        loop, [](void* data, std::uint64_t) { static_cast<Impl*>(data)->onTimer(); }, &d);
    pw_thread_loop_start(d.threadLoop);
    // The loop thread is running by now, so connecting needs the lock like other work on the core.
    Lock lock(*this);
    if (!d.connect()) d.arm(d.options.retryInterval);
}

PipeWireConnection::~PipeWireConnection() {
    auto& d = *impl_;
    pw_thread_loop_lock(d.threadLoop);
    d.listeners.clear();
    d.teardown();
    pw_loop_destroy_source(pw_thread_loop_get_loop(d.threadLoop), d.timer);
    pw_thread_loop_unlock(d.threadLoop);
    // Stopping waits for the loop thread to end, and that thread may need the lock to get there,
    // so it is released first. The context goes after the thread that used it.
    pw_thread_loop_stop(d.threadLoop);
    pw_context_destroy(d.context);
    pw_thread_loop_destroy(d.threadLoop);
}

// The slot keeps a reference of its own, so the connection stays up when its last user lets go.
std::shared_ptr<PipeWireConnection> PipeWireConnection::shared() {
    auto& slot = sharedSlot();
    std::lock_guard lock(slot.mutex);
    if (!slot.connection) slot.connection = std::make_shared<PipeWireConnection>(Options{slot.remote, {}});
    return slot.connection;
}

// Has to come before the first shared() call: a connection that exists keeps the name it was made
// with.
void PipeWireConnection::setSharedRemote(std::string remote) {
    auto& slot = sharedSlot();
    std::lock_guard lock(slot.mutex);
    slot.remote = std::move(remote);
}

std::expected<void, PipeWireError> PipeWireConnection::status() const {
    std::lock_guard lock(impl_->mirrorMutex);
    if (impl_->error) return std::unexpected(*impl_->error);
    return {};
}

// For callers that already know they failed. With no error stored, what they met was a server that
// did not answer in time.
PipeWireError PipeWireConnection::failure() const {
    std::lock_guard lock(impl_->mirrorMutex);
    if (impl_->error) return *impl_->error;
    return PipeWireError{PipeWireError::Kind::noDaemon, ETIMEDOUT, "no answer"};
}

// Blocks until the loop thread reports readiness, so it must not be called on that thread. Waiting
// releases the loop lock, which lets the events through.
std::expected<void, PipeWireError> PipeWireConnection::waitConnected(std::chrono::milliseconds timeout) {
    auto& d = *impl_;
    Lock lock(*this);
    timespec deadline{};
    // One deadline for the whole call, so repeated wakes do not stretch it. 2000 ms becomes
    // 2,000,000,000 ns.
    pw_thread_loop_get_time(d.threadLoop, &deadline, timeout.count() * 1'000'000);
    for (;;) {
        {
            // Let go before the wait below, since onCoreDone() needs this mutex to set `ready`.
            std::lock_guard mirror(d.mirrorMutex);
            if (d.ready && !d.error) return {};
        }
        if (pw_thread_loop_timed_wait_full(d.threadLoop, &deadline) != 0) break;
    }
    // A stored reason says more than a timeout; the plain "no answer" is left for a core that
    // connected but did not finish its round trips.
    if (auto s = status(); !s) return s;
    return std::unexpected(PipeWireError{PipeWireError::Kind::noDaemon, ETIMEDOUT, "no answer"});
}

// Waits until the server has worked through what was sent so far and the mirror shows the result.
// Like waitConnected(), it needs the loop thread free to run, and both rounds share one deadline.
std::expected<void, PipeWireError> PipeWireConnection::sync(std::chrono::milliseconds timeout) {
    auto& d = *impl_;
    Lock lock(*this);
    if (!d.core) return std::unexpected(failure());
    timespec deadline{};
    pw_thread_loop_get_time(d.threadLoop, &deadline, timeout.count() * 1'000'000);
    // Twice: binds made while answering the first round trip report their info before the second.
    for (int round = 0; round < 2; ++round) {
        // The core can go while a wait has the lock released; status() then gives the stored
        // reason.
        if (!d.core) break;
        const int seq = pw_core_sync(d.core, PW_ID_CORE, 0);
        bool done = false;
        spa_hook hook{};
        pw_core_events events{};
        events.version = PW_VERSION_CORE_EVENTS;
        // The C callback cannot capture, so what it needs travels through this struct on the
        // waiting thread's stack.
        struct Wait {
            int seq;
            bool* done;
            pw_thread_loop* loop;
        } wait{seq, &done, d.threadLoop};
        events.done = [](void* data, std::uint32_t id, int s) {
            auto* w = static_cast<Wait*>(data);
            if (id == PW_ID_CORE && s == w->seq) {
                *w->done = true;
                pw_thread_loop_signal(w->loop, false);
            }
        };
        // Kept to notice a loss: once the member differs, the answer to our number will not come.
        pw_core* core = d.core;
        pw_core_add_listener(core, &hook, &events, &wait);
        while (!done && d.core == core) {
            if (pw_thread_loop_timed_wait_full(d.threadLoop, &deadline) != 0) break;
        }
        // A core lost meanwhile took the hook with it.
        if (d.core == core) spa_hook_remove(&hook);
        if (!done) return std::unexpected(failure());
    }
    return status();
}

// Returns a copy in order of id, so the caller can walk it without a lock while the mirror moves
// on.
std::vector<PipeWireNode> PipeWireConnection::nodes() const {
    std::lock_guard lock(impl_->mirrorMutex);
    std::vector<PipeWireNode> out;
    for (auto& [id, n] : impl_->nodes)
        out.push_back(n);
    return out;
}

std::vector<PipeWirePort> PipeWireConnection::ports() const {
    std::lock_guard lock(impl_->mirrorMutex);
    std::vector<PipeWirePort> out;
    for (auto& [id, p] : impl_->ports)
        out.push_back(p);
    return out;
}

std::vector<PipeWireClient> PipeWireConnection::clients() const {
    std::lock_guard lock(impl_->mirrorMutex);
    std::vector<PipeWireClient> out;
    for (auto& [id, c] : impl_->clients)
        out.push_back(c);
    return out;
}

std::optional<PipeWireNode> PipeWireConnection::node(std::uint32_t id) const {
    std::lock_guard lock(impl_->mirrorMutex);
    auto it = impl_->nodes.find(id);
    if (it == impl_->nodes.end()) return std::nullopt;
    return it->second;
}

std::optional<PipeWireClient> PipeWireConnection::client(std::uint32_t id) const {
    std::lock_guard lock(impl_->mirrorMutex);
    auto it = impl_->clients.find(id);
    if (it == impl_->clients.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> PipeWireConnection::metadata(const std::string& key) const {
    std::lock_guard lock(impl_->mirrorMutex);
    auto it = impl_->metadata.find(key);
    if (it == impl_->metadata.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> PipeWireConnection::defaultSinkName() const {
    auto raw = metadata("default.audio.sink");
    if (!raw) return std::nullopt;
    // The value is JSON, {"name":"..."}; older servers stored the bare name.
    auto json = nlohmann::json::parse(*raw, nullptr, false);
    // {"name":"speakers"} gives speakers. Text that is not JSON parses to a discarded value, not
    // an exception, and is returned as it stands. Valid JSON without a string under "name" gives
    // nothing.
    if (json.is_object() && json.contains("name") && json["name"].is_string())
        return json["name"].get<std::string>();
    if (json.is_discarded()) return raw;
    return std::nullopt;
}

// The node's own value wins, then that of the client that owns it. The client is looked up afresh
// and may have gone since the node was copied; the answer is then empty.
std::string PipeWireConnection::binaryOf(const PipeWireNode& node) const {
    if (!node.binary.empty()) return node.binary;
    if (!node.clientId) return {};
    auto c = client(*node.clientId);
    return c ? c->binary : std::string();
}

// The new listener is not told of the present state, so a caller that needs it looks for itself
// afterwards, as PipeWireCapturePatch::create() does.
PipeWireConnection::ListenerId PipeWireConnection::addListener(Listener listener) {
    Lock lock(*this);
    const auto id = impl_->nextListener++;
    impl_->listeners.emplace(id, std::move(listener));
    return id;
}

// Listeners run with the loop lock held. Once this returns on another thread, the callback is not
// running and will not run again, so what it points to may be destroyed.
void PipeWireConnection::removeListener(ListenerId id) {
    Lock lock(*this);
    impl_->listeners.erase(id);
}

std::uint64_t PipeWireConnection::generation() const {
    std::lock_guard lock(impl_->mirrorMutex);
    return impl_->generation;
}

// The thread loop's lock is recursive: a thread that has it may call methods that take it again.
PipeWireConnection::Lock::Lock(const PipeWireConnection& connection) : loop_(connection.impl_->threadLoop) {
    pw_thread_loop_lock(loop_);
}

PipeWireConnection::Lock::~Lock() {
    pw_thread_loop_unlock(loop_);
}

// Null while disconnected. Read without a lock of its own, so the caller holds the loop lock or is
// on the loop thread for as long as it uses the pointer.
pw_core* PipeWireConnection::core() const {
    return impl_->core;
}
pw_thread_loop* PipeWireConnection::threadLoop() const {
    return impl_->threadLoop;
}
bool PipeWireConnection::isLoopThread() const {
    return pw_thread_loop_in_thread(impl_->threadLoop);
}

// Goes through the same steps as a real loss but without the timer, so the listeners are called on
// the calling thread. Does nothing while disconnected.
void PipeWireConnection::dropForTesting() {
    Lock lock(*this);
    if (!impl_->core) return;
    impl_->lose(PipeWireError{PipeWireError::Kind::noDaemon, EPIPE, "dropped"});
}

} // namespace divezuz
