/*
 * Loads a stinger file's video and then its sound, and keeps the newest list of loaded stingers
 * behind one mutex.
 */
#include "VavirAzozuzOda/engine/PreparedStingers.h"

#include "platform/foundation/RegularFile.h"

namespace divezuz {

std::shared_ptr<const PreparedStinger> prepareStinger(const std::filesystem::path& file) {
    auto opened = RegularFile::open(file, 1ull << 30);
    if (!opened) return nullptr;
    auto stinger = std::make_shared<PreparedStinger>();
    stinger->video = StingerPlayer::prepare(opened->procPath(), file.string());
    if (!stinger->video) return nullptr;
    stinger->duration = stinger->video->duration();
    // A missing audio result does not fail the load; only the video is required.
    stinger->audio = StingerAudioClip::load(opened->procPath());
    return stinger;
}

bool PublishedStingers::publish(std::uint64_t version, StingerPlayers players) {
    std::lock_guard lock(mutex_);
    // An equal version is refused too, and since version_ starts at 0, the first accepted list
    // needs at least 1.
    if (version <= version_) return false;
    version_ = version;
    players_ = std::move(players);
    return true;
}

StingerPlayers PublishedStingers::current() const {
    std::lock_guard lock(mutex_);
    return players_;
}

std::uint64_t PublishedStingers::version() const {
    std::lock_guard lock(mutex_);
    return version_;
}

} // namespace divezuz
