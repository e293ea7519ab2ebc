/*
 * Estimates how long a volume's free space will last and turns that into ok, warn or stop. A check
 * feeds the bytes written so far into a smoothed write rate, asks the provider for the free space
 * and judges both against the thresholds. The last status is kept between calls, because leaving a
 * worse status takes more room than entering it.
 */
#include "VavirAzozuzOda/recording/DiskGuard.h"

#include <algorithm>
#include <limits>
#include <sys/statvfs.h>

namespace divezuz {

std::optional<std::int64_t>
VolumeFreeSpaceProvider::availableBytes(const std::filesystem::path& folder) const {
    auto path = folder;
    std::error_code ec;
    // Climbs to the nearest folder that exists, since statvfs fails on a missing path; the root,
    // its own parent, ends the climb.
    while (!std::filesystem::exists(path, ec) && path.has_relative_path() && path != path.parent_path())
        path = path.parent_path();
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    // A volume nothing can be written to (mounted read-only, or a kernel view such as /proc that holds
    // no blocks at all) is not one running out of space: what refuses the file says why instead.
    if ((info.f_flag & ST_RDONLY) != 0 || info.f_blocks == 0) return std::nullopt;
    // The blocks an ordinary user may still fill; root's reserve does not count.
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

DiskGuard::DiskGuard() : thresholds(Thresholds{}) {}

double DiskGuard::minutesLeft(std::int64_t freeBytes, double bytesPerSecond) {
    // 3 GB at 10 MB/s last 300 s, so 5 minutes. Without a rate the result is infinite, which
    // leaves the byte limits alone to decide.
    if (bytesPerSecond > 0)
        return static_cast<double>(std::max<std::int64_t>(freeBytes, 0)) / bytesPerSecond / 60;
    return std::numeric_limits<double>::infinity();
}

void DiskGuard::update(std::int64_t totalBytesWritten, double at) {
    if (lastSample_ && at > lastSample_->time) {
        const double dt = at - lastSample_->time;
        const double rate =
            static_cast<double>(std::max<std::int64_t>(totalBytesWritten - lastSample_->bytes, 0)) / dt;
        // With no rate yet, the measured one is taken whole. Later ones are blended in by dt / 10:
        // after 1 s a tenth of the difference, after 10 s or more all of it.
        if (bytesPerSecond_ == 0)
            bytesPerSecond_ = rate;
        else
            bytesPerSecond_ += std::min(dt / 10, 1.0) * (rate - bytesPerSecond_);
    }
    lastSample_ = Sample{totalBytesWritten, at};
}

DiskStatus DiskGuard::evaluate(std::int64_t freeBytes, double bytesPerSecond) {
    const auto& t = thresholds;
    const double minutes = minutesLeft(freeBytes, bytesPerSecond);
    const bool warnLevel = minutes < t.warnMinutes || freeBytes < t.warnBytes;
    DiskStatus::Kind raw = DiskStatus::Kind::ok;
    if (minutes < t.stopMinutes || freeBytes < t.stopBytes)
        raw = DiskStatus::Kind::stop;
    else if (warnLevel)
        raw = DiskStatus::Kind::warn;
    DiskStatus::Kind next = raw;
    // Only an improvement is held back. With the default byte limits and ample minutes, a stop
    // stays until 3 GB are free, becomes a warning up to 11 GB and is ok from there.
    if (raw < status_.kind) {
        if (freeBytes < t.stopBytes + t.hysteresisBytes || minutes < t.stopMinutes + t.hysteresisMinutes)
            next = status_.kind;
        else if (freeBytes < t.warnBytes + t.hysteresisBytes || minutes < t.warnMinutes + t.hysteresisMinutes)
            next = DiskStatus::Kind::warn;
    }
    status_ = next == DiskStatus::Kind::warn   ? DiskStatus::warn(minutes)
              : next == DiskStatus::Kind::stop ? DiskStatus::stop()
                                               : DiskStatus::ok();
    return status_;
}

DiskStatus DiskGuard::check(const std::filesystem::path& folder, const FreeSpaceProvider& provider,
                            std::int64_t totalBytesWritten, double at) {
    update(totalBytesWritten, at);
    auto free = provider.availableBytes(folder);
    // Unknown free space keeps the previous status; the rate has been updated all the same.
    if (!free) return status_;
    return evaluate(*free, bytesPerSecond_);
}

void DiskGuard::reset() {
    status_ = DiskStatus::ok();
    bytesPerSecond_ = 0;
    lastSample_.reset();
}

} // namespace divezuz
