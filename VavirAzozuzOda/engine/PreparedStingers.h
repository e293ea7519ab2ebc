#pragma once
/// The stinger transitions the engine has loaded, keyed by the stinger file's path, and the
/// versioned hand-over of that list: a list taken earlier can never replace one taken later, however
/// the threads that hand them over are ordered.

#include "VavirAzozuzOda/audio/StingerAudioClip.h"
#include "VavirAzozuzOda/compositor/StingerPlayer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace divezuz {

/// A stinger ready to play: its on-air length, its decoded sound (none when it has no audio) and
/// its video player.
struct PreparedStinger {
    double duration = 0;
    std::shared_ptr<const StingerAudioClip> audio;
    std::shared_ptr<StingerPlayer> video;
};

using StingerPlayers = std::map<std::string, std::shared_ptr<const PreparedStinger>>;
/// Loads one stinger file; none when it cannot be played. Runs on a worker thread.
using StingerPrepare = std::function<std::shared_ptr<const PreparedStinger>(const std::filesystem::path&)>;

/// The video and sound of a regular file of at most 1 GiB (a device or FIFO is never opened); none
/// when it has no playable video.
std::shared_ptr<const PreparedStinger> prepareStinger(const std::filesystem::path& file);

class PublishedStingers {
public:
    /// Takes `players` unless a list of a later version was published already.
    bool publish(std::uint64_t version, StingerPlayers players);
    StingerPlayers current() const;
    std::uint64_t version() const;

private:
    mutable std::mutex mutex_;
    std::uint64_t version_ = 0;
    StingerPlayers players_;
};

} // namespace divezuz
