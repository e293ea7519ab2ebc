/*
 * Holds encoded packets in arrival order and trims them on each admission, giving up video before
 * audio. Packets enter at the back through admit and leave by advancing head_, so the live ones
 * are those from head_ to the end, and queuedBytes_ must equal the sum of their wire sizes. Video
 * can only resume at a key frame after a reset or a full video drop, which awaitingKeyframe_
 * remembers. The trimming passes build a new list and install it through replaceLive, which
 * restores both the head and the byte count.
 */
#include "VavirAzozuzOda/output/SendQueue.h"

#include <algorithm>
#include <limits>

namespace divezuz {

SendQueue::Admission SendQueue::admit(Packet packet) {
    // Only video is refused while waiting; audio is queued regardless.
    if (packet->isVideo() && awaitingKeyframe_) {
        if (!packet->isKeyframe) {
            ++counters_.droppedVideo;
            return Admission::droppedAwaitingKeyframe;
        }
        awaitingKeyframe_ = false;
    }
    // The size must be read before the packet is moved into the list.
    queuedBytes_ += packet->wireSize();
    items_.push_back(std::move(packet));
    trimToLimits();
    return Admission::queued;
}

SendQueue::Packet SendQueue::popFront() {
    if (isEmpty()) return nullptr;
    Packet packet = items_[head_];
    ++head_;
    queuedBytes_ -= packet->wireSize();
    // Taken entries stay until they are many and most of the array, so a pop costs constant time.
    if (head_ > 256 && items_.size() < 2 * head_) {
        items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    return packet;
}

SendQueue::Packet SendQueue::peekFront() const {
    return isEmpty() ? nullptr : items_[head_];
}

double SendQueue::queuedDuration() const {
    // Each track on its own: audio leaves the encoder at once while video may trail it by the encoder's
    // latency, so a span across both would read an idle link as a long wait.
    struct Span {
        // The infinities make a track without packets measure 0. Minimum and maximum are needed
        // because reordered pictures don't arrive in presentation order.
        double earliest = std::numeric_limits<double>::infinity();
        double latestEnd = -std::numeric_limits<double>::infinity();
        double length() const { return latestEnd < earliest ? 0.0 : latestEnd - earliest; }
    };
    Span video, audio;
    for (std::size_t i = head_; i < items_.size(); ++i) {
        Span& span = items_[i]->isVideo() ? video : audio;
        const double start = items_[i]->pts.seconds();
        span.earliest = std::min(span.earliest, start);
        span.latestEnd = std::max(span.latestEnd, start + items_[i]->duration.seconds());
    }
    return std::max(video.length(), audio.length());
}

void SendQueue::replaceLive(std::vector<Packet> kept) {
    items_ = std::move(kept);
    head_ = 0;
    queuedBytes_ = 0;
    for (const auto& p : items_)
        queuedBytes_ += p->wireSize();
}

void SendQueue::trimToLimits() {
    if (queuedDuration() <= limits_.maxDuration && queuedBytes_ <= limits_.maxBytes) return;
    ++counters_.dropEvents;

    // Back to the newest key frame; audio stays however old it is.
    std::size_t oldestVideo = items_.size();
    // An index equal to items_.size() means none found.
    std::size_t newestKey = items_.size();
    for (std::size_t i = head_; i < items_.size(); ++i) {
        if (!items_[i]->isVideo()) continue;
        if (oldestVideo == items_.size()) oldestVideo = i;
        if (items_[i]->isKeyframe) newestKey = i;
    }
    // If the newest key frame is already the oldest video, there is nothing to cut before it. A
    // video-only queue of 1.6 s with key frames at 0 and 1 s keeps the last 0.6 s.
    if (newestKey != items_.size() && oldestVideo < newestKey) {
        std::vector<Packet> kept;
        kept.reserve(count());
        for (std::size_t i = head_; i < items_.size(); ++i) {
            if (i < newestKey && items_[i]->isVideo())
                ++counters_.droppedVideo;
            else
                kept.push_back(items_[i]);
        }
        replaceLive(std::move(kept));
    }

    // Still too long: give up on video until the next key frame.
    if (queuedDuration() > limits_.maxDuration) {
        std::vector<Packet> kept;
        kept.reserve(count());
        for (std::size_t i = head_; i < items_.size(); ++i) {
            if (items_[i]->isVideo())
                ++counters_.droppedVideo;
            else
                kept.push_back(items_[i]);
        }
        replaceLive(std::move(kept));
        // Following pictures would refer to dropped ones, so admit has to refuse them until a key
        // frame.
        awaitingKeyframe_ = true;
    }

    // The span test can only act once all video is gone, so it gives audio alone twice the limit:
    // 3 s for a maxDuration of 1.5 s.
    while (!isEmpty() && (queuedBytes_ > limits_.maxBytes || queuedDuration() > 2 * limits_.maxDuration)) {
        Packet dropped = popFront();
        if (dropped->isVideo())
            ++counters_.droppedVideo;
        else
            ++counters_.droppedAudio;
    }
}

bool SendQueue::alignToNewestKeyframe() {
    std::size_t key = items_.size();
    for (std::size_t i = items_.size(); i-- > head_;) {
        if (items_[i]->isVideo() && items_[i]->isKeyframe) {
            key = i;
            break;
        }
    }
    if (key == items_.size()) {
        // Counted here because reset discards without counting.
        for (std::size_t i = head_; i < items_.size(); ++i)
            if (items_[i]->isVideo()) ++counters_.droppedVideo;
        reset();
        return false;
    }
    const MediaTime keyTime = items_[key]->pts;
    std::vector<Packet> kept;
    kept.reserve(count());
    for (std::size_t i = head_; i < items_.size(); ++i) {
        const Packet& p = items_[i];
        if (i >= key) {
            kept.push_back(p);
        } else if (p->isVideo()) {
            ++counters_.droppedVideo;
        } else if (!(p->pts < keyTime)) {
            kept.push_back(p);
        }
    }
    replaceLive(std::move(kept));
    return true;
}

void SendQueue::reset() {
    items_.clear(); // keeps the capacity
    head_ = 0;
    queuedBytes_ = 0;
    awaitingKeyframe_ = true;
}

} // namespace divezuz
