#pragma once
/// Watches the free space of the recordings volume while a recording runs: how many minutes the space
/// still allows at the recording's own rate, and whether that calls for a warning or a stop.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace divezuz {

struct DiskStatus {
    enum class Kind { ok, warn, stop }; ///< in order of severity
    Kind kind = Kind::ok;
    double minutesLeft = 0; ///< for `warn`; infinity while no write rate is known

    static DiskStatus ok() { return {}; }
    static DiskStatus warn(double minutes) { return {Kind::warn, minutes}; }
    static DiskStatus stop() { return {Kind::stop, 0}; }
    friend bool operator==(const DiskStatus& a, const DiskStatus& b) {
        return a.kind == b.kind && (a.kind != Kind::warn || a.minutesLeft == b.minutesLeft);
    }
};

/// Where the guard learns the free bytes of a folder's volume.
class FreeSpaceProvider {
public:
    virtual ~FreeSpaceProvider() = default;
    virtual std::optional<std::int64_t> availableBytes(const std::filesystem::path& folder) const = 0;
};

/// The space an unprivileged user may still write (statvfs), measured on the nearest existing ancestor
/// of a folder that does not exist yet.
class VolumeFreeSpaceProvider final : public FreeSpaceProvider {
public:
    std::optional<std::int64_t> availableBytes(const std::filesystem::path& folder) const override;
};

/// A plain value for one owner; hysteresis keeps the status from flickering around a limit.
class DiskGuard {
public:
    struct Thresholds {
        std::int64_t warnBytes = 10'000'000'000;
        std::int64_t stopBytes = 2'000'000'000;
        double warnMinutes = 20;
        double stopMinutes = 3;
        std::int64_t hysteresisBytes = 1'000'000'000;
        double hysteresisMinutes = 2;
        bool operator==(const Thresholds&) const = default;
    };
    struct Sample {
        std::int64_t bytes = 0;
        double time = 0;
    };

    DiskGuard();
    explicit DiskGuard(Thresholds thresholds) : thresholds(thresholds) {}

    static double minutesLeft(std::int64_t freeBytes, double bytesPerSecond);
    DiskStatus evaluate(std::int64_t freeBytes, double bytesPerSecond);
    /// `at` is monotonic seconds.
    void update(std::int64_t totalBytesWritten, double at);
    DiskStatus check(const std::filesystem::path& folder, const FreeSpaceProvider& provider,
                     std::int64_t totalBytesWritten, double at);
    void reset();

    const DiskStatus& status() const { return status_; }
    double bytesPerSecond() const { return bytesPerSecond_; }
    const std::optional<Sample>& lastSample() const { return lastSample_; }

    Thresholds thresholds;

private:
    DiskStatus status_;
    double bytesPerSecond_ = 0;
    std::optional<Sample> lastSample_;
};

} // namespace divezuz
