#pragma once
/// What the computer plays (all of it but our own sound) or what one application plays, as an
/// audio source of the mixer; reports progress as a status text and retries every 5 seconds.

#include "VavirAzozuzOda/audio/PCMRingSource.h"
#include "platform/dispatch/CancelHandle.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace divezuz {

class MainQueue;
class PipeWireCapturePatch;
class PipeWireConnection;

class SystemAudioSource final : public AudioSource, public std::enable_shared_from_this<SystemAudioSource> {
public:
    struct Target {
        enum class Kind { application, system };
        Kind kind = Kind::system;
        std::string bundleID; ///< the application's process binary name
        std::string name;     ///< shown in the status text
        static Target system() { return {}; }
        static Target application(std::string bundleID, std::string name) {
            return {Kind::application, std::move(bundleID), std::move(name)};
        }
        bool operator==(const Target&) const = default;
    };

    static constexpr std::chrono::seconds kRetryDelay{5};

    /// `queue` runs attempts and retries (a virtual-time queue in tests); none gives the source a
    /// queue thread of its own.
    static std::shared_ptr<SystemAudioSource> make(const Uuid& id, Target target,
                                                   std::shared_ptr<MainQueue> queue = {},
                                                   std::shared_ptr<PipeWireConnection> connection = {});
    ~SystemAudioSource() override;

    Uuid id() const override { return ring_.id(); }
    const Target& target() const { return target_; }
    std::string status() const;
    /// False only when the sound server refuses this process.
    static bool hasPermission(PipeWireConnection& connection);
    static bool hasPermission();

    // Mixer thread.
    bool render(int frames, const MediaTime& at, const MediaTime& origin, float* into) override;
    std::int64_t lateFrames() const override { return ring_.lateFrames(); }
    void start() override;
    void stop() override;

    PCMRingSource& ringSource() { return ring_; }
    /// Nodes linked into the capture now (for tests and diagnostics).
    std::size_t linkedNodes() const;

private:
    SystemAudioSource(const Uuid& id, Target target, std::shared_ptr<MainQueue> queue,
                      std::shared_ptr<PipeWireConnection> connection);
    void openStream(std::uint64_t attempt);
    void scheduleRetry(std::uint64_t attempt);
    void lost(std::uint64_t attempt, const std::string& why);
    bool isRunningApp() const;
    void setStatus(std::string status);

    Target target_;
    std::shared_ptr<MainQueue> queue_;
    std::shared_ptr<PipeWireConnection> connection_;
    PCMRingSource ring_;
    std::uint64_t listener_ = 0;

    mutable std::mutex stateMutex_;
    std::string status_ = "Idle"; // guarded by stateMutex_
    bool running_ = false;        // guarded by stateMutex_
    std::uint64_t attempt_ = 0;   // guarded by stateMutex_; bumped by start and stop
    CancelHandle retry_;          // guarded by stateMutex_
    // Guarded by the connection's loop lock.
    std::unique_ptr<PipeWireCapturePatch> patch_;
    std::uint64_t patchAttempt_ = 0;
};

} // namespace divezuz
