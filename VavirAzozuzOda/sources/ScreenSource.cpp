/*
 * Runs a screen capture on a thread of its own and publishes just the newest picture, which image
 * hands out under a short lock. Each start makes a Run shared by the source and its thread;
 * comparing the two tells a thread whether it is still the current one. The lifecycle lock
 * serializes start and stop and is taken before the state lock, while the picture has a separate
 * lock, so drawing does not wait for a start or stop. Sound goes past the capture thread: render
 * reads a system audio source directly.
 */
#include "VavirAzozuzOda/sources/ScreenSource.h"

#include "platform/hostclock/HostClock.h"
#include "VavirAzozuzOda/sources/ScreenFrames.h"
#include "platform/x11/X11Capture.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <pthread.h>

namespace divezuz {

/// One capture run. A run that ends by itself clears the source's run only while it is still the
/// current one, so a late notice of an old capture never stops a newer one.
struct ScreenSource::Run {
    std::unique_ptr<ScreenFrames> capture;
    // Set by stop and polled by captureLoop between frames.
    std::atomic<bool> stopping{false};
};

ScreenSource::ScreenSource(const Uuid& id, ScreenCaptureTarget target, bool captureAudio,
                           std::string displayName)
    : target_(std::move(target)), captureAudio_(captureAudio), displayName_(std::move(displayName)),
      ring_(id, 2.5) {}

ScreenSource::~ScreenSource() {
    stop();
}

// Gives 1920 × 1080 until the first frame arrives, and the size after scaling from then on.
Size ScreenSource::nativeSize() const {
    std::lock_guard lock(latestMutex_);
    return size_;
}

std::optional<Image> ScreenSource::image(const SourceTime&) const {
    std::lock_guard lock(latestMutex_);
    return image_;
}

bool ScreenSource::render(int frames, const MediaTime& at, const MediaTime& origin, float* into) {
    if (!captureAudio_) return false;
    // The acquire pairs with the release in start, so the mixer sees a fully built object. The
    // pointer stays valid without a lock because `sound_` is not replaced once made.
    if (auto* sound = soundForMixer_.load(std::memory_order_acquire))
        return sound->render(frames, at, origin, into);
    return ring_.render(frames, at, origin, into);
}

namespace {

/// The name the sound server knows a process by: its executable's file name.
std::optional<std::string> processBinary(int pid) {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    // The link cannot be read for some processes, such as another user's; the kernel's short name
    // is used then, which is cut to 15 characters. A link to /usr/bin/player gives "player".
    if (!ec && !exe.filename().empty()) return exe.filename().string();
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (std::getline(comm, name) && !name.empty()) return name;
    return std::nullopt;
}

} // namespace

std::optional<SystemAudioSource::Target> ScreenSource::soundTarget() const {
    auto* sound = soundForMixer_.load();
    if (!sound) return std::nullopt;
    return sound->target();
}

// Content of 7680 × 4320 has a longer side of 7680, so the scale is 0.5 and the result 3840 ×
// 2160. Content of 1367 × 1 needs no scaling: clearing the lowest bit gives 1366, and the height
// is raised to 2.
Size ScreenSource::captureSize(double width, double height) {
    long w = static_cast<long>(width), h = static_cast<long>(height);
    const long m = std::max(w, h);
    if (m > kMaxSide) {
        const double scale = static_cast<double>(kMaxSide) / static_cast<double>(m);
        w = static_cast<long>(scale * static_cast<double>(w));
        h = static_cast<long>(scale * static_cast<double>(h));
    }
    w = (w > 2 ? w : 2) & ~1L;
    h = (h > 2 ? h : 2) & ~1L;
    return {static_cast<double>(w), static_cast<double>(h)};
}

void ScreenSource::start() {
    std::lock_guard life(lifecycle_);
    {
        std::lock_guard lock(stateMutex_);
        if (run_) return;
    }
    // A run that ended by itself has left its thread to be joined.
    if (thread_.joinable()) thread_.join();
    auto capture = ScreenFrames::open(target_, displayName_);
    if (!capture) {
        std::lock_guard lock(stateMutex_);
        lastError_ = capture.error();
        return;
    }
    // Made at most once and reused by later starts. A window or application whose process is
    // unknown gets no sound source, and render then falls back to the source's own ring.
    if (captureAudio_ && !sound_) {
        std::optional<SystemAudioSource::Target> target;
        if (target_.kind == ScreenCaptureTarget::Kind::display) {
            target = SystemAudioSource::Target::system();
        } else if (auto pid = (*capture)->processID()) {
            if (auto binary = processBinary(*pid))
                target = SystemAudioSource::Target::application(*binary, *binary);
        }
        if (target) {
            sound_ = SystemAudioSource::make(ring_.id(), *target);
            soundForMixer_.store(sound_.get(), std::memory_order_release);
        }
    }
    if (sound_) sound_->start();
    auto run = std::make_shared<Run>();
    run->capture = std::move(*capture);
    {
        std::lock_guard lock(stateMutex_);
        // Must be set before the thread starts: a capture failing at once would otherwise find
        // that it is not the current run and leave without recording its error or telling anyone.
        run_ = run;
    }
    thread_ = std::thread([this, run] { captureLoop(run); });
}

void ScreenSource::stop() {
    // `onStopped` may stop the source from the capture thread, whose run has already ended and
    // whose thread the next start or stop joins; an owner may be joining it right now, so no lock.
    if (std::this_thread::get_id() == captureThread_.load()) return;
    std::lock_guard life(lifecycle_);
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(stateMutex_);
        // Emptying `run_` before the join makes a capture error that arrives now look outdated to
        // captureLoop, so a requested stop does not call `onStopped_`.
        run = std::move(run_);
    }
    if (run) run->stopping = true;
    if (thread_.joinable()) thread_.join();
    // Reached even when the run ended by itself, since captureLoop leaves the sound running.
    if (sound_) sound_->stop();
}

std::optional<std::string> ScreenSource::lastError() const {
    std::lock_guard lock(stateMutex_);
    return lastError_;
}

void ScreenSource::setOnStopped(std::function<void(std::optional<std::string>)> callback) {
    std::lock_guard lock(stateMutex_);
    onStopped_ = std::move(callback);
}

bool ScreenSource::isCapturing() const {
    std::lock_guard lock(stateMutex_);
    return run_ != nullptr;
}

double ScreenSource::secondsSinceLastFrame() const {
    std::lock_guard lock(latestMutex_);
    // No frame has arrived yet, so the age is infinite rather than measured from tick 0.
    if (arrival_ == 0) return std::numeric_limits<double>::infinity();
    return HostClock::seconds(HostClock::now() - arrival_);
}

void ScreenSource::captureLoop(std::shared_ptr<Run> run) {
    pthread_setname_np(pthread_self(), "screen.video");
    captureThread_ = std::this_thread::get_id();
    const std::uint64_t interval = HostClock::ticks(kMinFrameInterval);
    while (!run->stopping.load()) {
        // The short timeout bounds how long an unchanged screen can delay noticing `stopping`, and
        // so how long stop waits in its join.
        auto frame = run->capture->nextFrame(std::chrono::milliseconds(50));
        if (!frame) {
            std::function<void(std::optional<std::string>)> notify;
            const std::string text = frame.error();
            {
                std::lock_guard lock(stateMutex_);
                if (run_ != run) return; // stopped or replaced meanwhile: not this run's news any more
                lastError_ = text;
                run_.reset();
                // Copied under the lock but called after it is released, because the callback may
                // call lastError or isCapturing, which take the same mutex.
                notify = onStopped_;
            }
            if (notify) notify(text);
            return;
        }
        // Nothing changed, so the previous picture stays published.
        if (!*frame) continue;
        PixelBufferRef buffer = std::move(*frame);
        const Size want = captureSize(buffer->width(), buffer->height());
        if (want.width != buffer->width() || want.height != buffer->height())
            buffer = scaleBgra(*buffer, static_cast<int>(want.width), static_cast<int>(want.height));
        // Built before taking the lock, so readers wait only for the assignments below.
        auto picture = Image::fromPixelBuffer(buffer);
        const std::uint64_t now = HostClock::now();
        {
            std::lock_guard lock(latestMutex_);
            image_ = std::move(picture);
            size_ = want;
            arrival_ = now;
        }
        // The wait counts from this frame's publication, which keeps frames at least 1/60 s, about
        // 16.7 ms, apart.
        if (!run->capture->pacedBySender()) HostClock::waitUntil(now + interval);
    }
}

} // namespace divezuz
