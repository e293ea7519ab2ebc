/*
 * Captures playing PipeWire streams into a ring from which the mixer reads. start() posts an
 * attempt to the queue; openStream() either installs a capture patch or sets a status text and
 * schedules the next attempt. A capture that breaks goes through lost(), which leads back to the
 * same retry. start() and stop() each bump attempt_, so queued work that carries an older number
 * drops out by itself. The state fields have their own mutex and the patch is under the
 * connection's loop lock; where both are held, the loop lock is taken first.
 */
#include "VavirAzozuzOda/sources/SystemAudioSource.h"

#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ThreadMainQueue.h"
#include "platform/hostclock/HostClock.h"
#include "platform/pipewire/PipeWireCapturePatch.h"
#include "platform/pipewire/PipeWireConnection.h"

#include <unistd.h>

namespace divezuz {

namespace {
constexpr const char* kPlaying = "Stream/Output/Audio";
}

std::shared_ptr<SystemAudioSource> SystemAudioSource::make(const Uuid& id, Target target,
                                                           std::shared_ptr<MainQueue> queue,
                                                           std::shared_ptr<PipeWireConnection> connection) {
    if (!queue) {
        // One for the process, never destroyed: a source may be released from one of its tasks.
        static const std::shared_ptr<MainQueue> shared =
            std::make_shared<ThreadMainQueue>("systemaudio.audio");
        queue = shared;
    }
    if (!connection) connection = PipeWireConnection::shared();
    // The constructor is private, which rules out make_shared. The object must be owned by a
    // shared_ptr, because its tasks are built from weak_from_this().
    return std::shared_ptr<SystemAudioSource>(
        new SystemAudioSource(id, std::move(target), std::move(queue), std::move(connection)));
}

SystemAudioSource::SystemAudioSource(const Uuid& id, Target target, std::shared_ptr<MainQueue> queue,
                                     std::shared_ptr<PipeWireConnection> connection)
    : target_(std::move(target)), queue_(std::move(queue)), connection_(std::move(connection)),
      ring_(id, 2.5) {
    // The listener holds a bare this, so the destructor has to remove it. Without a patch there is
    // nothing to lose: a pending attempt finds the connection down by itself.
    listener_ = connection_->addListener({[this](bool connected) {
                                              if (!connected && patch_)
                                                  lost(patchAttempt_, connection_->failure().message());
                                          },
                                          {}});
}

// The listener goes first, so that a connection change can't call into an object that is being
// torn down.
SystemAudioSource::~SystemAudioSource() {
    connection_->removeListener(listener_);
    stop();
}

// Other connection errors count as permitted, since a later attempt may get past them.
bool SystemAudioSource::hasPermission(PipeWireConnection& connection) {
    const auto status = connection.status();
    return status || status.error().kind != PipeWireError::Kind::denied;
}

bool SystemAudioSource::hasPermission() {
    return hasPermission(*PipeWireConnection::shared());
}

// Touches only the ring, so the mixer never waits for stateMutex_ or the loop lock here.
bool SystemAudioSource::render(int frames, const MediaTime& at, const MediaTime& origin, float* into) {
    return ring_.render(frames, at, origin, into);
}

std::string SystemAudioSource::status() const {
    std::lock_guard lock(stateMutex_);
    return status_;
}

void SystemAudioSource::setStatus(std::string status) {
    std::lock_guard lock(stateMutex_);
    status_ = std::move(status);
}

std::size_t SystemAudioSource::linkedNodes() const {
    PipeWireConnection::Lock lock(*connection_);
    return patch_ ? patch_->linkedNodes() : 0;
}

void SystemAudioSource::start() {
    std::uint64_t attempt = 0;
    {
        std::lock_guard lock(stateMutex_);
        // A second start while wanted would open a second capture writing into the same ring.
        if (running_) return;
        running_ = true;
        // Names this run: start gives 1, stop makes it 2, the next start 3. A task still carrying
        // 1 then returns without doing anything.
        attempt = ++attempt_;
        if (!hasPermission(*connection_)) {
            status_ = "Needs permission to record system audio";
            return;
        }
    }
    // The task holds a weak pointer, so a queued attempt doesn't keep a released source alive.
    queue_->post([weak = weak_from_this(), attempt] {
        if (auto self = weak.lock()) self->openStream(attempt);
    });
}

void SystemAudioSource::stop() {
    CancelHandle retry;
    {
        std::lock_guard lock(stateMutex_);
        running_ = false;
        // Makes attempts already queued or running stale, even if start() follows at once.
        ++attempt_;
        retry = retry_;
    }
    retry.cancel();
    std::unique_ptr<PipeWireCapturePatch> old;
    {
        PipeWireConnection::Lock lock(*connection_);
        // The patch is taken out under the loop lock but destroyed after the lock is released. The
        // two locks are held one after the other here, never together.
        old = std::move(patch_);
    }
    old.reset();
}

// Looks through the clients first, then through the nodes, for one whose binary is the target's.
bool SystemAudioSource::isRunningApp() const {
    for (const auto& client : connection_->clients())
        if (client.binary == target_.bundleID) return true;
    for (const auto& node : connection_->nodes())
        if (connection_->binaryOf(node) == target_.bundleID) return true;
    return false;
}

void SystemAudioSource::scheduleRetry(std::uint64_t attempt) {
    // The test and the storing of the handle share one lock, so stop() either sees the new retry
    // and cancels it or has already made this attempt stale.
    std::lock_guard lock(stateMutex_);
    if (!running_ || attempt != attempt_) return;
    retry_ = queue_->postAfter(kRetryDelay, [weak = weak_from_this(), attempt] {
        if (auto self = weak.lock()) self->openStream(attempt);
    });
}

// On the source's queue.
void SystemAudioSource::openStream(std::uint64_t attempt) {
    {
        std::lock_guard lock(stateMutex_);
        if (!running_ || attempt != attempt_) return;
    }
    // Each way to fail from here on sets a status and schedules a retry with the same attempt
    // number; only stop() or a new start() ends the chain.
    if (auto s = connection_->status(); !s) {
        setStatus(s.error().message());
        scheduleRetry(attempt);
        return;
    }
    connection_->sync();
    const bool application = target_.kind == Target::Kind::application;
    if (application && !isRunningApp()) {
        setStatus("Waiting for " + target_.name + " to open");
        scheduleRetry(attempt);
        return;
    }

    PipeWireCapturePatch::Predicate wanted;
    PipeWireConnection* connection = connection_.get();
    if (application) {
        wanted = [connection, bundle = target_.bundleID](const PipeWireNode& node) {
            return node.mediaClass == kPlaying && connection->binaryOf(node) == bundle;
        };
    } else {
        // Everything that plays except our own streams (the monitor output above all): the
        // default sink's monitor would feed our monitor back into the program.
        wanted = [connection, pid = static_cast<int>(::getpid())](const PipeWireNode& node) {
            if (node.mediaClass != kPlaying) return false;
            // A node is left out only when its client is known and has our process id; one without
            // a known client is captured.
            if (!node.clientId) return true;
            const auto client = connection->client(*node.clientId);
            return !client || client->pid != pid;
        };
    }
    std::weak_ptr<SystemAudioSource> weak = weak_from_this();
    auto patch = PipeWireCapturePatch::create(
        *connection_, application ? "divezuz.app-audio" : "divezuz.system-audio", std::move(wanted),
        // The server's real-time thread, in the mixer's own format: straight into the ring, so that no
        // thread a busy machine keeps waiting stands between the sound and the mix.
        [this](const float* interleaved, std::uint32_t frames, std::uint64_t ticks) {
            // Uses a bare this, which holds because stop(), also called by the destructor,
            // destroys the patch before the ring goes away.
            ring_.push(interleaved, frames, HostClock::mediaTime(ticks));
        },
        [weak, attempt, queue = queue_](PipeWireStream::State state, const std::string& error) {
            if (state != PipeWireStream::State::error) return;
            // Never destroy the stream inside its own callback.
            queue->post([weak, attempt, error] {
                if (auto self = weak.lock()) {
                    PipeWireConnection::Lock lock(*self->connection_);
                    // By the time this task runs, the patch may have been removed by stop() or the
                    // connection listener, or replaced by a later attempt; then the error no
                    // longer matters.
                    if (self->patch_ && self->patchAttempt_ == attempt)
                        self->lost(attempt, error.empty() ? std::string("The capture stopped") : error);
                }
            });
        });
    if (!patch) {
        setStatus(patch.error().message());
        scheduleRetry(attempt);
        return;
    }
    // Loop lock before stateMutex_, the order lost() also follows when it sets the status under
    // the loop lock. Taking them the other way round could deadlock.
    PipeWireConnection::Lock loopLock(*connection_);
    std::unique_lock lock(stateMutex_);
    if (!running_ || attempt != attempt_) {
        // Stopped (or restarted) while this attempt ran: this capture must never reach the ring.
        lock.unlock();
        patch->reset();
        return;
    }
    status_ = application ? "Capturing" : "System audio";
    // A stop() that comes in now bumps attempt_ and then waits for the loop lock, still held here,
    // so it finds the stored patch and destroys it.
    lock.unlock();
    patch_ = std::move(*patch);
    patchAttempt_ = attempt;
}

// Under the loop lock: the capture ended without a stop.
void SystemAudioSource::lost(std::uint64_t attempt, const std::string& why) {
    // The patch goes before the ring is told of the break, so its samples can't follow the mark.
    // If the source was stopped meanwhile, scheduleRetry() does nothing.
    patch_.reset();
    ring_.discontinuity();
    setStatus(why);
    scheduleRetry(attempt);
}

} // namespace divezuz
