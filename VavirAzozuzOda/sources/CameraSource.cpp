/*
 * Streams one V4L2 camera on a thread of its own and keeps just the newest picture for readers.
 * start() checks access, picks a camera once and launches run(), which opens the device, publishes
 * frames and reopens it after a failure. Separate mutexes guard the lifecycle, the status text and
 * the latest frame, so readers do not wait for a start or stop in progress.
 */
#include "VavirAzozuzOda/sources/CameraSource.h"

#include "VavirAzozuzOda/sources/CapturePermissions.h"
#include "platform/hostclock/HostClock.h"
#include "platform/v4l2/V4L2Camera.h"

#include <chrono>
#include <limits>
#include <pthread.h>
#include <thread>

namespace divezuz {

namespace {

// Accepts either the id or the device path and returns the first match, or none.
std::optional<V4L2CameraInfo> findCamera(V4L2Io& io, const std::string& id) {
    for (auto& c : V4L2Camera::list(io))
        if (c.id == id || c.path == id) return c;
    return std::nullopt;
}

} // namespace

CameraSource::CameraSource(const Uuid& id, std::optional<std::string> deviceID, bool captureAudio,
                           std::shared_ptr<V4L2Io> io)
    : id_(id), deviceID_(std::move(deviceID)), captureAudio_(captureAudio),
      io_(io ? std::move(io) : V4L2Io::system()) {}

CameraSource::~CameraSource() {
    // The thread uses this object, and destroying a std::thread that is still joinable ends the
    // process.
    stop();
}

Size CameraSource::nativeSize() const {
    std::lock_guard lock(latestMutex_);
    return size_;
}

std::optional<Image> CameraSource::image(const SourceTime&) const {
    std::lock_guard lock(latestMutex_);
    return image_;
}

bool CameraSource::render(int, const MediaTime&, const MediaTime&, float*) {
    // Cameras are made without sound here; with sound asked for, none has been captured yet.
    return false;
}

std::string CameraSource::status() const {
    std::lock_guard lock(statusMutex_);
    return status_;
}

void CameraSource::setStatus(std::string text) {
    std::lock_guard lock(statusMutex_);
    status_ = std::move(text);
}

double CameraSource::secondsSinceLastFrame() const {
    std::lock_guard lock(latestMutex_);
    // Zero means no frame has arrived yet, so the age is infinite and exceeds whatever limit a
    // caller compares it with.
    if (arrival_ == 0) return std::numeric_limits<double>::infinity();
    return HostClock::seconds(HostClock::now() - arrival_);
}

void CameraSource::start() {
    // Refused before configured_ is touched, so a later start with access can still choose a
    // camera.
    if (CapturePermissions::camera(*io_) != CaptureAuthorization::authorized) {
        setStatus("Camera access needed");
        return;
    }
    std::lock_guard life(lifecycle_);
    if (running_.load()) return;
    if (!configured_) {
        // Set before the search, so a failure below is final: later starts skip this block and
        // return at the usable_ check.
        configured_ = true;
        std::optional<V4L2CameraInfo> chosen;
        if (deviceID_) chosen = findCamera(*io_, *deviceID_);
        if (!chosen) {
            auto all = V4L2Camera::list(*io_);
            if (!all.empty()) chosen = all.front();
        }
        if (!chosen) {
            setStatus("Camera unavailable");
            return;
        }
        // Open once now so that a busy camera says so at once.
        auto probe = V4L2Camera::open(io_, *chosen);
        if (!probe) {
            setStatus("Camera unavailable");
            return;
        }
        usable_ = true;
        chosenID_ = chosen->id;
        chosenName_ = chosen->name;
        setStatus(chosenName_);
    }
    if (!usable_) return;
    if (thread_.joinable()) thread_.join();
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

void CameraSource::stop() {
    // run() never takes this mutex, so joining while holding it cannot deadlock. The join lasts
    // until the loop next looks at running_, for example after its 250 ms sleep.
    std::lock_guard life(lifecycle_);
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

void CameraSource::run() {
    pthread_setname_np(pthread_self(), "camera.capture");
    std::unique_ptr<V4L2Camera> camera;
    while (running_.load()) {
        if (!camera) {
            // Looks for the chosen camera alone, with no fall back to the first one as in start().
            // Reading chosenID_ without the lock works because it was written before the thread
            // began and does not change afterwards.
            auto info = findCamera(*io_, chosenID_);
            auto opened = info ? V4L2Camera::open(io_, *info)
                               : std::expected<std::unique_ptr<V4L2Camera>, V4L2Error>(
                                     std::unexpected(V4L2Error{V4L2Error::Kind::unavailable, {}}));
            if (!opened) {
                // Gone or not yet back: look again shortly.
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                continue;
            }
            camera = std::move(*opened);
            // Restores the name only after an interruption; on a first open start() has already
            // set it.
            if (interrupted_.exchange(false)) setStatus(chosenName_);
        }
        auto frame = camera->nextFrame(100);
        // An error drops the camera, and the next pass searches for it again. An empty frame
        // without an error, handled below, leaves it open.
        if (!frame) {
            camera.reset();
            interrupted_ = true;
            setStatus("Interrupted");
            continue;
        }
        if (!*frame) continue;
        auto picture = Image::fromPixelBuffer(*frame);
        const Size size{double((*frame)->width()), double((*frame)->height())};
        const auto now = HostClock::now();
        // The picture is built before locking, so readers wait only for three assignments, and
        // image, size and arrival change together.
        std::lock_guard lock(latestMutex_);
        image_ = std::move(picture);
        size_ = size;
        arrival_ = now;
    }
}

} // namespace divezuz
