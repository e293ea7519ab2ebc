#include "VavirAzozuzOda/encoding/PacketFanout.h"

namespace divezuz {

PacketFanout::PacketFanout() : sinks_(std::make_shared<const List>()) {}

void PacketFanout::add(std::shared_ptr<PacketSink> sink) {
    std::lock_guard guard(lock_);
    auto next = std::make_shared<List>(*sinks_);
    next->push_back(std::move(sink));
    sinks_ = std::move(next);
}

void PacketFanout::remove(std::string_view id) {
    std::lock_guard guard(lock_);
    auto next = std::make_shared<List>();
    next->reserve(sinks_->size());
    for (const auto& sink : *sinks_)
        if (sink->sinkID() != id) next->push_back(sink);
    if (next->size() != sinks_->size()) sinks_ = std::move(next);
}

void PacketFanout::removeAll() {
    std::lock_guard guard(lock_);
    sinks_ = std::make_shared<const List>();
}

std::size_t PacketFanout::count() const {
    std::lock_guard guard(lock_);
    return sinks_->size();
}

void PacketFanout::publish(const std::shared_ptr<const EncodedPacket>& packet) const {
    std::shared_ptr<const List> snapshot;
    {
        std::lock_guard guard(lock_);
        snapshot = sinks_;
    }
    for (const auto& sink : *snapshot)
        sink->enqueue(packet);
}

} // namespace divezuz
