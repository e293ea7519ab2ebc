/*
 * Stores packets in a ring where head_ is the oldest one's slot and base_ its absolute number;
 * popping advances both. Popping needs a nonempty ring.
 */
#include "VavirAzozuzOda/recording/PacketRing.h"

#include <algorithm>

namespace divezuz {

void PacketRing::push(Ref packet) {
    // Growing, from 64 slots by doubling, lays packets out from slot 0 and keeps their numbers.
    if (count_ == buf_.size()) {
        std::vector<Ref> grown(std::max<std::size_t>(64, 2 * count_));
        for (std::size_t i = 0; i < count_; ++i)
            grown[i] = std::move(buf_[(head_ + i) % buf_.size()]);
        buf_ = std::move(grown);
        head_ = 0;
    }
    buf_[(head_ + count_) % buf_.size()] = std::move(packet);
    ++count_;
}

PacketRing::Ref PacketRing::popFront() {
    Ref packet = std::move(buf_[head_]);
    buf_[head_].reset();
    head_ = (head_ + 1) % buf_.size();
    --count_;
    ++base_;
    return packet;
}

} // namespace divezuz
