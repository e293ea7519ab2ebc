#include "VavirAzozuzOda/output/RTMPOutput.h"

#include "VavirAzozuzOda/log/Redaction.h"
#include "platform/hostclock/HostClock.h"

#include <fmt/format.h>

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
      sendQueue_(config_.limits), statsBox_(config_.id, config_.name, config_.platform) {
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
    closingGeneration_.reset();
    rttMs_ = 0;
    epoch_.reset();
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
    if (graceful) {
        closing_ = publisher;
        closingGeneration_ = generation_;
    }
    ++generation_;
    if (graceful)
        publisher->stop();
    else
        publisher->abort();
}

void RTMPOutput::resetSendQueue() {
    LockGuard lock(sendQueueLock_);
    sendQueue_.reset();
}

void RTMPOutput::stopSteps() {
    running_ = false;
    // A start queued just before this stop has set it again; the stop must win.
    accepting_.store(false, std::memory_order_release);
    reconnectWork_.cancel();
    reconnectWork_ = {};
    dropPublisher(true);
    timer_.cancel();
    timer_ = {};
    resetSendQueue();
    inFlight_ = 0;
    setState(OutputState::stopped());
    refreshStats();
}

} // namespace divezuz
