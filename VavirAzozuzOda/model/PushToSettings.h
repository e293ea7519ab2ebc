#pragma once
/// Push-to-talk and push-to-mute behaviour of one source.

namespace divezuz {

struct PushToSettings {
    /// Silent unless the push-to-talk key is held; decides before push-to-mute.
    bool pushToTalk = false;
    /// Silent while the push-to-mute key is held.
    bool pushToMute = false;
    /// How long a released push-to-talk key keeps the source audible; 0 or less ends it at once.
    double releaseDelayMs = 0;

    friend bool operator==(const PushToSettings&, const PushToSettings&) = default;
};

} // namespace divezuz
