#pragma once
/// The per-block context every filter processor receives: the block's position and the table of
/// sidechain buffers.

#include "VavirAzozuzOda/audio/StereoBuffer.h"

#include "platform/foundation/Uuid.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace divezuz {

class AudioProcessContext {
public:
    AudioProcessContext(double sampleRate, int maxFrames, int maxSources);
    AudioProcessContext(const AudioProcessContext&) = delete;
    AudioProcessContext& operator=(const AudioProcessContext&) = delete;

    const double sampleRate;
    const int maxFrames;
    /// Sample position of the block being processed.
    std::int64_t position = 0;

    // Audio thread only. Real-time safe.
    void setSidechains(std::span<const std::pair<Uuid, StereoBuffer>> sidechains);
    /// Stores one entry; the mixer fills the table in place each block.
    void setSidechain(int index, const Uuid& id, const StereoBuffer& buffer);
    void setSidechainCount(int count) {
        sidechainCount_ = count < sidechainCapacity_ ? count : sidechainCapacity_;
    }
    std::optional<StereoBuffer> sidechain(const Uuid& id) const;
    int sidechainCount() const { return sidechainCount_; }
    int sidechainCapacity() const { return sidechainCapacity_; }

private:
    int sidechainCapacity_;
    int sidechainCount_ = 0;
    std::unique_ptr<Uuid[]> sidechainIDs_;
    std::unique_ptr<std::optional<StereoBuffer>[]> sidechainBuffers_;
};

} // namespace divezuz
