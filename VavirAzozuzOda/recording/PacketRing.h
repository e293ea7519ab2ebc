#pragma once
/// A growable circular buffer of encoded packets numbered by absolute index: the first packet ever
/// added is 0 and keeps that number while it is held.

#include "VavirAzozuzOda/encoding/EncodedPacket.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace divezuz {

class PacketRing {
public:
    using Ref = std::shared_ptr<const EncodedPacket>;

    void push(Ref packet);
    /// Releases the oldest packet at once.
    Ref popFront();
    const Ref& at(std::size_t absoluteIndex) const {
        return buf_[(head_ + absoluteIndex - base_) % buf_.size()];
    }
    const Ref& front() const { return buf_[head_]; }
    const Ref& back() const { return at(base_ + count_ - 1); }
    std::size_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    /// The absolute index of the oldest held packet.
    std::size_t base() const { return base_; }
    std::size_t capacity() const { return buf_.size(); }
    /// The slot a held packet lies in; for tests of the growth rule.
    std::size_t slotOf(std::size_t absoluteIndex) const {
        return (head_ + absoluteIndex - base_) % buf_.size();
    }

private:
    std::vector<Ref> buf_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::size_t base_ = 0;
};

} // namespace divezuz
