/*
 * Feeds one PipeWire capture stream into a ring that the mixer thread drains through render. The
 * wanted flag outlives the stream: start sets it and opens, a lost connection drops only the
 * stream, and the connection listener opens a new one on reconnection while the flag still stands.
 * Stream and flag are touched under the connection's loop lock, while the error text has a mutex
 * of its own, so reading it does not wait for the loop.
 */
#include "VavirAzozuzOda/sources/MicrophoneSource.h"

#include "VavirAzozuzOda/sources/CapturePermissions.h"
#include "platform/hostclock/HostClock.h"
#include "platform/pipewire/PipeWireConnection.h"
#include "platform/pipewire/PipeWireStream.h"

namespace divezuz {

MicrophoneSource::MicrophoneSource(const Uuid& id, std::optional<std::string> deviceID,
                                   std::shared_ptr<PipeWireConnection> connection)
    : deviceID_(std::move(deviceID)),
      connection_(connection ? std::move(connection) : PipeWireConnection::shared()), ring_(id, 2.5) {
    listener_ = connection_->addListener({[this](bool connected) {
                                              if (!connected) {
                                                  stream_.reset();
                                                  ring_.discontinuity();
                                                  std::lock_guard lock(errorMutex_);
                                                  lastError_ = connection_->failure().message();
                                              } else if (wanted_ && !stream_) {
                                                  openLocked();
                                              }
                                          },
                                          {}});
}

// The listener captures `this`, so it is removed before the members it uses go away. The stream is
// closed next, while the ring its sound callback pushes into still exists.
MicrophoneSource::~MicrophoneSource() {
    connection_->removeListener(listener_);
    stop();
}

bool MicrophoneSource::render(int frames, const MediaTime& at, const MediaTime& origin, float* into) {
    return ring_.render(frames, at, origin, into);
}

void MicrophoneSource::start() {
    // An unauthorized start returns before `wanted_` is set, so it does not leave a request behind
    // for the listener to act on at the next reconnection.
    if (CapturePermissions::microphone(*connection_) != CaptureAuthorization::authorized) return;
    PipeWireConnection::Lock lock(*connection_);
    wanted_ = true;
    if (!stream_) openLocked();
}

void MicrophoneSource::stop() {
    std::unique_ptr<PipeWireStream> old;
    {
        PipeWireConnection::Lock lock(*connection_);
        wanted_ = false;
        // Taken out under the lock, so isCapturing sees no stream from here on; the stream itself
        // is destroyed after the lock is released.
        old = std::move(stream_);
    }
    old.reset();
}

// Under the loop lock.
void MicrophoneSource::openLocked() {
    PipeWireStream::Config config;
    config.direction = PipeWireStream::Direction::capture;
    config.name = "divezuz.microphone";
    config.description = "Divezuz microphone";
    config.realtime = true;
    if (deviceID_) {
        // When no node matches, no target is set and the stream opens on the default input.
        for (const auto& node : connection_->nodes())
            if (node.name == *deviceID_ && CaptureDevices::isMicrophoneClass(node.mediaClass)) {
                // A named microphone that goes away must not be replaced by another one silently.
                config.properties["target.object"] = *deviceID_;
                config.properties["node.dont-reconnect"] = "true";
                break;
            }
    }
    auto stream = PipeWireStream::create(
        *connection_, std::move(config),
        // The server's real-time thread, in the mixer's own format: straight into the ring, so that no
        // thread a busy machine keeps waiting stands between the sound and the mix.
        [this](const float* interleaved, std::uint32_t frames, std::uint64_t ticks) {
            ring_.push(interleaved, frames, HostClock::mediaTime(ticks));
        },
        {},
        [this](PipeWireStream::State state, const std::string& error) {
            if (state != PipeWireStream::State::error) return;
            std::lock_guard lock(errorMutex_);
            lastError_ = error.empty() ? std::string("The microphone stopped") : error;
        });
    // Locked only once the stream has been created: the state callback takes this same
    // non-recursive mutex and would deadlock if it ran on this thread during creation.
    std::lock_guard lock(errorMutex_);
    if (!stream) {
        lastError_ = stream.error().message();
        return;
    }
    // Drops the text left by a disconnect or an earlier failed opening.
    lastError_.reset();
    stream_ = std::move(*stream);
}

std::optional<std::string> MicrophoneSource::lastError() const {
    std::lock_guard lock(errorMutex_);
    return lastError_;
}

bool MicrophoneSource::isCapturing() const {
    PipeWireConnection::Lock lock(*connection_);
    return stream_ && stream_->state() == PipeWireStream::State::streaming;
}

} // namespace divezuz
