/*
 * Every change builds a new sink list and swaps it in under the lock, while a publish takes a
 * reference to the current list and walks it unlocked.
 */
#include "VavirAzozuzOda/encoding/PacketFanout.h"

namespace divezuz {

std::shared_ptr<const PacketFanout::List> PacketFanout::Core::snapshot() {
    std::lock_guard guard(lock);
    return sinks;
}

void PacketFanout::Publisher::publish(const std::shared_ptr<const EncodedPacket>& packet) const {
    const auto snapshot = core_->snapshot();
    for (const auto& sink : *snapshot)
        sink->enqueue(packet);
}

PacketFanout::PacketFanout() : core_(std::make_shared<Core>()) {
    // An empty list, not a null pointer, because add, remove, count and publish dereference it
    // unchecked.
    core_->sinks = std::make_shared<const List>();
}

PacketFanout::~PacketFanout() {
    removeAll();
}

void PacketFanout::add(std::shared_ptr<PacketSink> sink) {
    std::lock_guard guard(core_->lock);
    auto next = std::make_shared<List>(*core_->sinks);
    next->push_back(std::move(sink));
    core_->sinks = std::move(next);
}

void PacketFanout::remove(std::string_view id) {
    std::lock_guard guard(core_->lock);
    const auto& sinks = *core_->sinks;
    auto next = std::make_shared<List>();
    next->reserve(sinks.size());
    for (const auto& sink : sinks)
        if (sink->sinkID() != id) next->push_back(sink);
    // When no sink matched, the current list stays in place and the copy is dropped.
    if (next->size() != sinks.size()) core_->sinks = std::move(next);
}

// A publish already under way still holds the old list, so a sink can be called once more after
// its removal has returned.
void PacketFanout::removeAll() {
    std::lock_guard guard(core_->lock);
    core_->sinks = std::make_shared<const List>();
}

std::size_t PacketFanout::count() const {
    std::lock_guard guard(core_->lock);
    return core_->sinks->size();
}

void PacketFanout::publish(const std::shared_ptr<const EncodedPacket>& packet) const {
    const auto snapshot = core_->snapshot();
    for (const auto& sink : *snapshot)
        sink->enqueue(packet);
}

} // namespace divezuz
