#include "VavirAzozuzOda/output/RTMPOutput.h"

#include "VavirAzozuzOda/log/Redaction.h"
#include "platform/hostclock/HostClock.h"
#include "rtmp/FLV.h"

#include <fmt/format.h>

#include <cmath>
#include <random>

namespace divezuz {

namespace {

double systemRandom() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

} // namespace

std::shared_ptr<RTMPOutput> RTMPOutput::make(RTMPOutputConfig config, std::shared_ptr<SerialQueue> queue,
                                             Environment environment) {
    if (!queue) queue = std::make_shared<SerialQueue>("output." + config.id, QueuePriority::Raised);
    return std::shared_ptr<RTMPOutput>(
        new RTMPOutput(std::move(config), std::move(queue), std::move(environment)));
}

RTMPOutput::RTMPOutput(RTMPOutputConfig config, std::shared_ptr<SerialQueue> queue, Environment environment)
    : config_(std::move(config)), queue_(std::move(queue)), environment_(std::move(environment)),
      sendQueue_(config_.limits), statsBox_(config_.id, config_.name, config_.platform),
      health_(config_.stallSeconds, config_.reconnectAfterStallSeconds) {
    // Before anything of this output can log or report an error.
    Redaction::registerSecret(config_.endpoint.streamKey);
    statsBox_.limitKbps = config_.limitKbps;
}

RTMPOutput::~RTMPOutput() {
    timer_.cancel();
    reconnectWork_.cancel();
}

void RTMPOutput::setOnStateChange(StateHandler handler) {
    onStateChange_ = std::move(handler);
}

std::uint64_t RTMPOutput::now() const {
    return environment_.now ? environment_.now() : HostClock::now();
}

double RTMPOutput::secondsSince(std::uint64_t then) const {
    const auto n = now();
    return n > then ? HostClock::seconds(n - then) : 0.0;
}

void RTMPOutput::start() {
    queue_->async([self = shared_from_this()] {
        self->onQueue_.enter();
        self->startSteps();
    });
}

void RTMPOutput::stop() {
    accepting_.store(false, std::memory_order_release);
    queue_->async([self = shared_from_this()] {
        self->onQueue_.enter();
        self->stopSteps();
    });
}

OutputStats RTMPOutput::stats() const {
    LockGuard lock(statsLock_);
    return statsBox_;
}

void RTMPOutput::startSteps() {
    if (running_) return;
    running_ = true;
    attempt_ = 0;
    unsentAtStop_.reset();
    accepting_.store(true, std::memory_order_release);
    timer_.cancel();
    std::weak_ptr<RTMPOutput> weak = weak_from_this();
    timer_ = RepeatingTimer(*queue_, environment_.watchInterval, [weak] {
        if (auto self = weak.lock()) {
            self->onQueue_.enter();
            self->watchTick();
        }
    });
    connect();
}

void RTMPOutput::connect() {
    if (!running_) return;
    if (attempt_ == 0 && state_.kind() != OutputState::Kind::connecting) setState(OutputState::connecting());

    RTMPPublisher::Configuration configuration(config_.endpoint);
    configuration.flashVer = "FMLE/3.0 (compatible; " + config_.encoderName + ")";
    configuration.enhancedFourCCs.clear();
    if (config_.video.codec != VideoCodec::h264)
        configuration.enhancedFourCCs.emplace_back(fourCC(config_.video.codec));
    configuration.trustedTestCertificateDER = config_.trustedTestCertificateDER;
    configuration.trustedLoopbackCertificateDER = config_.trustedLoopbackCertificateDER;

    auto publisher = RTMPPublisher::make(std::move(configuration), *queue_, environment_.transportFactory);
    const auto generation = ++generation_;
    std::weak_ptr<RTMPOutput> weak = weak_from_this();
    publisher->setOnEvent([weak, generation](const RTMPPublisher::Event& event) {
        auto self = weak.lock();
        if (!self) return;
        self->onQueue_.enter(); // the publisher reports on the output's queue
        if (self->generation_ != generation || !self->publisher_) return;
        self->handleEvent(event);
    });
    publisher_ = publisher;
    closing_.reset();
    loseUnsent();
    rttMs_ = 0;
    epoch_.reset();
    earlyAudio_.clear();
    inFlight_ = 0;
    publisher->start();
}

void RTMPOutput::setState(OutputState state) {
    if (state == state_) return;
    state_ = std::move(state);
    refreshStats();
    if (onStateChange_) onStateChange_(config_.id, state_);
}

void RTMPOutput::handleEvent(const RTMPPublisher::Event& event) {
    std::visit(
        [this](const auto& e) {
            onQueue_.enter(); // called right here, on the queue
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, RTMPPublisher::Event::Published>) {
                ++sessions_;
                liveSince_ = now();
                lastCompletion_ = *liveSince_;
                lastError_.reset();
                {
                    LockGuard lock(sendQueueLock_);
                    sendQueue_.alignToNewestKeyframe();
                }
                setState(OutputState::live());
                log_.info(fmt::format("{} live (session {})", config_.name, sessions_));
                drain();
            } else if constexpr (std::is_same_v<E, RTMPPublisher::Event::EstablishmentRTT>) {
                rttMs_ = std::max(rttMs_, e.seconds * 1000);
            } else if constexpr (std::is_same_v<E, RTMPPublisher::Event::HandshakeRTT>) {
                rttMs_ = e.seconds * 1000;
            } else if constexpr (std::is_same_v<E, RTMPPublisher::Event::ServerStatus>) {
                log_.debug(fmt::format("{} status {}", config_.name, e.code));
            } else if constexpr (std::is_same_v<E, RTMPPublisher::Event::Failed>) {
                failed(e.error);
            }
        },
        event.value);
}

void RTMPOutput::failed(const RTMPError& error) {
    // The publisher has closed itself already.
    publisher_.reset();
    loseUnsent();
    ++generation_;
    lastError_ = error.description();
    log_.error(fmt::format("{} failed: {}", config_.name, *lastError_));
    if (!running_) return;
    if (!error.isAuthFailure() || config_.retryAuthFailures) {
        scheduleReconnect();
        return;
    }
    running_ = false;
    accepting_.store(false, std::memory_order_release);
    resetSendQueue();
    setState(OutputState::failed(*lastError_));
}

void RTMPOutput::scheduleReconnect() {
    if (!running_) return;
    ++attempt_;
    ++reconnects_;
    liveSince_.reset();
    inFlight_ = 0;
    epoch_.reset();
    earlyAudio_.clear();
    resetSendQueue();
    const double r = environment_.random ? environment_.random() : systemRandom();
    const double delay = config_.backoff.delay(attempt_, r);
    setState(OutputState::reconnecting(attempt_, delay));
    reconnectWork_.cancel();
    std::weak_ptr<RTMPOutput> weak = weak_from_this();
    reconnectWork_ = queue_->asyncAfter(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(delay)), [weak] {
            if (auto self = weak.lock()) {
                self->onQueue_.enter();
                self->connect();
            }
        });
}

void RTMPOutput::dropPublisher(bool graceful) {
    if (!publisher_) return;
    auto publisher = std::move(publisher_);
    publisher_.reset();
    if (graceful) closing_ = publisher;
    ++generation_;
    if (graceful) {
        publisher->stop();
    } else {
        publisher->abort();
        loseUnsent();
    }
}

void RTMPOutput::loseUnsent() {
    lostWithConnections_ += static_cast<int>(unsentVideo_.size());
    unsentVideo_.clear();
}

void RTMPOutput::resetSendQueue() {
    LockGuard lock(sendQueueLock_);
    // Frames that waited for a connection that is gone never reach the server: they are dropped as a
    // trim's are, or Stats would show fewer losses than the ingest saw.
    const auto& items = sendQueue_.items();
    for (std::size_t i = items.size() - sendQueue_.count(); i < items.size(); ++i)
        if (items[i]->isVideo()) ++droppedAtReset_;
    sendQueue_.reset();
}

void RTMPOutput::stopSteps() {
    running_ = false;
    // A start queued just before this stop has set it again; the stop must win.
    accepting_.store(false, std::memory_order_release);
    reconnectWork_.cancel();
    reconnectWork_ = {};
    // What the network still holds of the stream now will mostly not reach the server: the close waits
    // only briefly for it. Measured before the last packets join it, which a fast link takes at once, as
    // the span of the frames written and not taken: the bitrate's estimate of the bytes is off by as much
    // as the encoder strays from its rate.
    if (publisher_) {
        const double backlog =
            unsentVideo_.empty() ? 0.0 : unsentVideo_.back().end - unsentVideo_.front().start;
        unsentAtStop_ = backlog;
        if (backlog >= OutputStats::lostAtStopSeconds)
            log_.error(fmt::format("{}: {:.1f} s of the stream had not reached the server when it stopped; "
                                   "the link was slower than the stream",
                                   config_.name, backlog));
    }
    // The stream's last packets were admitted before the stop; they go out before the connection
    // closes rather than being thrown away with the queue.
    drain(true);
    dropPublisher(true);
    timer_.cancel();
    timer_ = {};
    resetSendQueue();
    inFlight_ = 0;
    setState(OutputState::stopped());
    refreshStats();
}

void RTMPOutput::enqueue(const std::shared_ptr<const EncodedPacket>& packet) {
    const auto& wanted = packet->track.kind == TrackID::Kind::video ? config_.video.id : config_.audio.id;
    if (packet->track.id != wanted) return;
    {
        LockGuard lock(sendQueueLock_);
        // Looked at under the lock the stop empties the queue under: a frame admitted is either sent or
        // counted as dropped by that emptying, never left behind it uncounted.
        if (!accepting_.load(std::memory_order_acquire)) return;
        if (packet->isVideo()) ++framesHanded_;
        sendQueue_.admit(packet);
    }
    if (drainScheduled_.exchange(true)) return;
    queue_->async([self = shared_from_this()] {
        self->onQueue_.enter();
        self->drainScheduled_.store(false);
        self->drain();
    });
}

std::int64_t RTMPOutput::inFlightLimit() const {
    const std::int64_t perSecond =
        (static_cast<std::int64_t>(config_.video.bitrateKbps) + config_.audio.bitrateKbps) * 1000 / 8;
    return perSecond >= 1'048'576 ? perSecond / 4 : 262'144;
}

double RTMPOutput::networkBacklogSeconds(const RTMPPublisher* publisher) const {
    if (!publisher) return 0;
    const std::uint64_t sent = publisher->bytesSent(), taken = publisher->bytesTaken();
    const double perSecond =
        (static_cast<double>(config_.video.bitrateKbps) + config_.audio.bitrateKbps) * 1000 / 8;
    return sent > taken && perSecond > 0 ? static_cast<double>(sent - taken) / perSecond : 0;
}

void RTMPOutput::drain(bool all) {
    using K = OutputState::Kind;
    const auto kind = state_.kind();
    if (kind != K::live && kind != K::congested && kind != K::stalled) return;
    if (!publisher_ || publisher_->state() != RTMPPublisher::State::live) return;
    const auto limit = inFlightLimit();
    while ((all || inFlight_ < limit) && publisher_) {
        SendQueue::Packet packet;
        {
            LockGuard lock(sendQueueLock_);
            packet = sendQueue_.popFront();
        }
        if (!packet) return;
        sendPacket(packet);
    }
}

void RTMPOutput::sendPacket(const SendQueue::Packet& shared) {
    const EncodedPacket& packet = *shared;
    if (!epoch_) {
        if (!packet.isVideo()) {
            earlyAudio_.push_back(shared);
            // As much as the send queue may hold; older sound cannot belong to a key frame still to come.
            while (earlyAudio_.size() > 1 &&
                   (packet.pts - earlyAudio_.front()->pts).seconds() > config_.limits.maxDuration)
                earlyAudio_.pop_front();
            return;
        }
        if (!packet.isKeyframe || (config_.skipWarmUpGOP && !skippedWarmUp_)) {
            skippedWarmUp_ = skippedWarmUp_ || packet.isKeyframe;
            ++skippedBeforeKeyFrame_;
            return;
        }
        epoch_ = packet.dts;
        sendStreamHeaders(*packet.video);
        sendPacket(shared);
        // What lies before the key frame is dropped by the epoch as any later packet would be.
        for (const auto& audio : std::exchange(earlyAudio_, {}))
            sendPacket(audio);
        return;
    }
    const double t = (packet.dts - *epoch_).seconds();
    const bool video = packet.isVideo();
    if (t <= -0.0005) {
        if (video) ++skippedBeforeKeyFrame_;
        return;
    }
    if (!publisher_) return;
    if (video) unsentVideo_.push_back({packet.pts.seconds(), (packet.pts + packet.duration).seconds()});
    const double ms = std::max(0.0, std::round(t * 1000));
    const auto timestamp = static_cast<std::uint32_t>(std::min(ms, 4294967295.0));
    RTMPMessage message(video ? RTMPMessageType::video : RTMPMessageType::audio, publisher_->streamID(),
                        timestamp, packet.flvShared());
    sendMessage(std::move(message), video ? RTMPChunkStream::video : RTMPChunkStream::audio, video);
}

void RTMPOutput::sendStreamHeaders(const VideoFormat& format) {
    FLV::Metadata metadata;
    metadata.width = format.width;
    metadata.height = format.height;
    metadata.frameRate = format.fps;
    metadata.videoKbps = format.bitrateKbps;
    metadata.videoCodec = std::string(fourCC(format.codec));
    metadata.audioKbps = config_.audio.bitrateKbps;
    metadata.audioSampleRate = config_.audio.sampleRate;
    metadata.audioChannels = config_.audio.channels;
    metadata.encoder = config_.encoderName;
    const auto streamID = publisher_->streamID();
    sendMessage(RTMPMessage::data(FLV::setDataFrame(metadata), streamID, 0), RTMPChunkStream::streamCommand,
                false);
    auto videoHeader = format.codec == VideoCodec::h264
                           ? FLV::avcSequenceHeader(format.configurationRecord)
                           : FLV::exVideoSequenceStart(fourCC(format.codec), format.configurationRecord);
    sendMessage(RTMPMessage(RTMPMessageType::video, streamID, 0, std::move(videoHeader)),
                RTMPChunkStream::video, false);
    const auto asc = FLV::audioSpecificConfig(config_.audio.sampleRate, config_.audio.channels);
    sendMessage(RTMPMessage(RTMPMessageType::audio, streamID, 0, FLV::aacSequenceHeader(asc)),
                RTMPChunkStream::audio, false);
}

void RTMPOutput::sendMessage(RTMPMessage message, std::uint32_t csid, bool video) {
    if (!publisher_) return;
    std::weak_ptr<RTMPOutput> weak = weak_from_this();
    const auto generation = generation_;
    const auto sentAt = now();
    const auto bytes = publisher_->send(
        message, csid,
        [weak, generation, sentAt](std::int64_t n, std::error_code) {
            if (auto self = weak.lock()) {
                self->onQueue_.enter(); // completions arrive on the publisher's queue, which is ours
                self->handleCompletion(generation, n, sentAt);
            }
        },
        [weak, video](std::int64_t n) {
            if (auto self = weak.lock()) {
                self->onQueue_.enter(); // as completions do
                self->handleTaken(n, video);
            }
        });
    // A refused send has completed already (with 0 bytes); only count what went to this connection.
    if (generation == generation_) inFlight_ += bytes;
}

void RTMPOutput::handleCompletion(std::uint64_t generation, std::int64_t bytes, std::uint64_t sentAt) {
    // A connection that was replaced or dropped no longer owns the in-flight count.
    if (generation != generation_) return;
    inFlight_ = std::max<std::int64_t>(0, inFlight_ - bytes);
    const auto t = now();
    lastCompletion_ = t;
    traffic_.sendLatency(t > sentAt ? HostClock::seconds(t - sentAt) * 1000 : 0.0);
    if (state_.kind() == OutputState::Kind::stalled) setState(OutputState::live());
    drain();
}

void RTMPOutput::handleTaken(std::int64_t bytes, bool video) {
    // Whichever connection it went out on, the server has it: a stopped one's last frames count too.
    traffic_.accepted(now(), bytes, video);
    if (video && !unsentVideo_.empty()) unsentVideo_.pop_front();
    // Without the watch, nothing else brings the figures up to date.
    if (!running_) refreshStats();
}

void RTMPOutput::watchTick() {
    using K = OutputState::Kind;
    using Verdict = OutputHealthWatch::Verdict;
    const auto kind = state_.kind();
    if (kind == K::live || kind == K::congested || kind == K::stalled) {
        const double idle = secondsSince(lastCompletion_);
        double queuedMs;
        {
            LockGuard lock(sendQueueLock_);
            queuedMs = sendQueue_.queuedDuration() * 1000;
        }
        // The socket takes megabytes before a write waits, so a link slower than the stream shows first
        // (and for a long while only) as what the network has not taken.
        const double backlogMs = networkBacklogSeconds(publisher_.get()) * 1000;
        queuedMs += backlogMs;
        switch (health_.tick(kind, inFlight_ > 0, idle, queuedMs, HostClock::seconds(now()))) {
        case Verdict::reconnect:
            lastError_ = fmt::format("No data accepted for {} s", static_cast<long long>(idle));
            log_.error(fmt::format("{} stalled, reconnecting: {}", config_.name, *lastError_));
            dropPublisher(false);
            scheduleReconnect();
            break;
        case Verdict::stalled:
            if (kind != K::stalled)
                log_.info(fmt::format("{} stalled: no data accepted for {} s", config_.name,
                                      static_cast<long long>(idle)));
            setState(OutputState::stalled());
            break;
        case Verdict::congested:
            log_.info(fmt::format("{}: slow link, {:.1f} s of the stream waiting to reach the server "
                                  "({:.1f} s of it in the network)",
                                  config_.name, queuedMs / 1000, backlogMs / 1000));
            setState(OutputState::congested());
            break;
        case Verdict::recovered:
            setState(OutputState::live());
            break;
        case Verdict::none:
            break;
        }
        if (liveSince_ && secondsSince(*liveSince_) > config_.backoff.healthyResetSeconds) attempt_ = 0;
    }
    refreshStats();
}

void RTMPOutput::refreshStats() {
    SendQueue::Counters counters;
    double queuedDuration;
    int handed;
    {
        LockGuard lock(sendQueueLock_);
        queuedDuration = sendQueue_.queuedDuration();
        counters = sendQueue_.counters();
        counters.droppedVideo += droppedAtReset_;
        handed = framesHanded_;
    }
    OutputStats s(config_.id, config_.name, config_.platform);
    s.state = state_;
    traffic_.fill(s, now());
    s.limitKbps = config_.limitKbps;
    if (epoch_) s.epochSeconds = epoch_->seconds();
    // Once the output has stopped, what its closing connection still holds never reaches the server
    // unless it is taken still, which moves it to the sent.
    s.droppedFrames =
        counters.droppedVideo + lostWithConnections_ + (running_ ? 0 : static_cast<int>(unsentVideo_.size()));
    s.skippedBeforeKeyFrame = skippedBeforeKeyFrame_;
    s.framesHanded = handed;
    const int total = traffic_.framesSent() + s.droppedFrames;
    s.droppedPercent = total < 1 ? 0.0 : s.droppedFrames * 100.0 / total;
    s.droppedAudio = counters.droppedAudio;
    s.queueMs = (queuedDuration + networkBacklogSeconds(publisher_.get())) * 1000;
    s.inFlightBytes = static_cast<int>(inFlight_);
    s.rttMs = rttMs_;
    s.reconnects = reconnects_;
    s.uptimeSeconds = liveSince_ ? secondsSince(*liveSince_) : 0.0;
    if (lastError_) s.lastError = Redaction::redact(*lastError_);
    s.sessions = sessions_;
    s.unsentAtStopSeconds = unsentAtStop_;

    LockGuard lock(statsLock_);
    statsBox_ = std::move(s);
}

} // namespace divezuz
