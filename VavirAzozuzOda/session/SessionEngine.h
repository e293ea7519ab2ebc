#pragma once
/// The parts of the media engine a stream session borrows: the compositor it takes frames from, the
/// mixer whose track rings feed its AAC encodes, and the fan-out its packets leave through.
namespace divezuz {

class AudioMixer;
class Compositor;
class PacketFanout;

/// References only: the engine owns all three and outlives every session made on it.
struct SessionEngine {
    Compositor& compositor;
    AudioMixer& mixer;
    PacketFanout& fanout;
};

} // namespace divezuz
