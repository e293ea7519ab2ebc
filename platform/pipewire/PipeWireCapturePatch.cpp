/*
 * Keeps a set of server-side links equal to what a predicate asks for. update() works out the
 * wanted port pairs from the connection's mirror, removes links outside that set and creates those
 * lacking. It runs once at creation, then on graph changes and when the stream becomes paused or
 * streaming. The links and node ids are touched under the loop lock, which creation and
 * destruction take themselves.
 */
#include "platform/pipewire/PipeWireCapturePatch.h"

#include <pipewire/pipewire.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace divezuz {

struct PipeWireCapturePatch::Impl {
    PipeWireConnection* connection = nullptr;
    Predicate wanted;
    std::unique_ptr<PipeWireStream> stream;
    PipeWireConnection::ListenerId listener = 0;
    // (output port, our input port) → the link's proxy; links die with their proxy.
    std::map<std::pair<std::uint32_t, std::uint32_t>, pw_proxy*> links;
    // Ids of the nodes the predicate accepted in the last update() that ran to its end.
    std::set<std::uint32_t> nodes;

    void dropLinks() {
        for (auto& [key, proxy] : links)
            pw_proxy_destroy(proxy);
        links.clear();
        nodes.clear();
    }

    // Loop thread, loop locked.
    void update() {
        if (!stream || !connection->core()) return;
        const std::uint32_t self = stream->nodeId();
        // The server has not given the stream a node yet; a later state or graph change calls
        // again.
        if (self == SPA_ID_INVALID) return;
        const auto ports = connection->ports();
        std::vector<PipeWirePort> ours;
        for (const auto& p : ports)
            if (p.nodeId == self && !p.output) ours.push_back(p);
        // Our node can be in the mirror before its ports are. Leaving here keeps the present links
        // as they are.
        if (ours.empty()) return;

        std::set<std::pair<std::uint32_t, std::uint32_t>> want;
        std::set<std::uint32_t> wantedNodes;
        for (const auto& node : connection->nodes()) {
            if (node.id == self || !wanted(node)) continue;
            wantedNodes.insert(node.id);
            for (const auto& p : ports) {
                if (p.nodeId != node.id || !p.output || p.monitor) continue;
                // A mono port feeds each of our inputs, another port just the input of its own
                // channel: with inputs FL and FR, a MONO port gives two pairs and an FL port one.
                for (const auto& in : ours)
                    if (p.channel == "MONO" || p.channel == in.channel) want.insert({p.id, in.id});
            }
        }
        for (auto it = links.begin(); it != links.end();) {
            if (!want.contains(it->first)) {
                pw_proxy_destroy(it->second);
                // erase() hands back the next position, as the iterator to the erased entry is no
                // longer valid.
                it = links.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& key : want) {
            // A link we hold is left alone, so an update that changes nothing does not interrupt
            // the sound.
            if (links.contains(key)) continue;
            pw_properties* props = pw_properties_new(nullptr, nullptr);
            pw_properties_setf(props, PW_KEY_LINK_OUTPUT_PORT, "%u", key.first);
            pw_properties_setf(props, PW_KEY_LINK_INPUT_PORT, "%u", key.second);
            // Without lingering, the server removes the link when this client goes away, even
            // after a crash.
            pw_properties_set(props, PW_KEY_OBJECT_LINGER, "false");
            auto* proxy = static_cast<pw_proxy*>(pw_core_create_object(connection->core(), "link-factory",
                                                                       PW_TYPE_INTERFACE_Link,
                                                                       PW_VERSION_LINK, &props->dict, 0));
            pw_properties_free(props);
            // A pair that got no proxy is not recorded, so the next update() tries it again.
            if (proxy) links.emplace(key, proxy);
        }
        nodes = std::move(wantedNodes);
    }
};

PipeWireCapturePatch::PipeWireCapturePatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<PipeWireCapturePatch>, PipeWireError>
PipeWireCapturePatch::create(PipeWireConnection& connection, std::string name, Predicate wanted,
                             PipeWireStream::CaptureCallback capture, PipeWireStream::StateCallback onState) {
    // Held through the whole set-up, so the loop thread cannot call into a half-filled Impl.
    PipeWireConnection::Lock lock(connection);
    auto impl = std::make_unique<Impl>();
    impl->connection = &connection;
    impl->wanted = std::move(wanted);
    PipeWireStream::Config config;
    config.direction = PipeWireStream::Direction::capture;
    config.name = std::move(name);
    config.autoconnect = false;
    config.realtime = true;
    // Said outright: the session manager must not add links of its own (the default sink's monitor).
    config.properties["node.autoconnect"] = "false";
    // The callbacks keep this bare pointer. It stays good when the unique_ptr moves into the
    // patch, since the Impl itself stays where it is on the heap.
    Impl* raw = impl.get();
    auto stream = PipeWireStream::create(
        connection, std::move(config), std::move(capture), {},
        [raw, onState = std::move(onState)](PipeWireStream::State state, const std::string& error) {
            if (state == PipeWireStream::State::paused || state == PipeWireStream::State::streaming)
                raw->update();
            // The caller hears of the state after the links have been brought up to date.
            if (onState) onState(state, error);
        });
    if (!stream) return std::unexpected(stream.error());
    impl->stream = std::move(*stream);
    impl->listener = connection.addListener({{}, [raw] { raw->update(); }});
    // Covers the nodes that were in the mirror before the listener was added; no event would come
    // for those.
    impl->update();
    return std::unique_ptr<PipeWireCapturePatch>(new PipeWireCapturePatch(std::move(impl)));
}

PipeWireCapturePatch::~PipeWireCapturePatch() {
    PipeWireConnection::Lock lock(*impl_->connection);
    // The listener goes first, so that no graph change can create links while the rest is taken
    // down.
    impl_->connection->removeListener(impl_->listener);
    if (impl_->connection->core() && impl_->stream &&
        impl_->stream->generation() == impl_->connection->generation())
        impl_->dropLinks();
    else
        impl_->links.clear(); // the lost core took the proxies with it
    // The stream's state callback points into the Impl, so the stream ends here, while the Impl
    // still stands.
    impl_->stream.reset();
}

std::size_t PipeWireCapturePatch::linkedNodes() const {
    PipeWireConnection::Lock lock(*impl_->connection);
    return impl_->nodes.size();
}

std::uint32_t PipeWireCapturePatch::nodeId() const {
    return impl_->stream->nodeId();
}

} // namespace divezuz
