/*
 * Runs one link to the phone at a time and turns its bytes into a latest picture and samples in
 * the audio ring. Owner calls post to mainQueue_; there connect() resolves or dials the target,
 * handleReceived() cuts chunks into frames, and the video, audio and status handlers consume them.
 * Each attempt, stop and scheduled reconnect takes a new generation_, by which late callbacks are
 * recognised and ignored. Pictures and statistics are read from other threads under their own
 * mutexes. A shared_ptr must own the source, since its tasks take strong or weak pointers to it.
 */
#include "VavirAzozuzOda/companion/ZadudaSource.h"

#include "VavirAzozuzOda/companion/CompanionConnection.h"
#include "VavirAzozuzOda/companion/CompanionDecoder.h"
#include "VavirAzozuzOda/companion/ReveradoAnnexB.h"
#include "VavirAzozuzOda/companion/StatusMessage.h"
#include "platform/discovery/AvahiServiceLookup.h"
#include "platform/dispatch/ThreadMainQueue.h"
#include "platform/hostclock/HostClock.h"

#include <algorithm>
#include <cmath>
#include <sys/utsname.h>

namespace divezuz {

namespace {

// Also the unit of audioClock_; the slack below comes to 4,800 samples, a tenth of a second.
constexpr std::int64_t sampleRate = 48'000;
constexpr auto keyFrameInterval = std::chrono::seconds(1);
/// Audio more than this early or late starts a new run at its arrival.
constexpr std::int64_t audioSlackSamples = sampleRate / 10;

/// Turns a decoded picture the way the phone says it is to be shown, keeping its extent at the origin.
AffineTransform upright(Reverado::VideoOrientation orientation, double w, double h) {
    // The last two numbers shift the turned picture back to the origin. In portrait, a 1920 × 1080
    // picture has x' = y and y' = 1920 − x, so it fills 1080 × 1920 with no negative coordinates.
    switch (orientation) {
    case Reverado::VideoOrientation::portrait: // a quarter turn clockwise
        return AffineTransform{0, -1, 1, 0, 0, w};
    case Reverado::VideoOrientation::portraitUpsideDown: // a quarter turn anticlockwise
        return AffineTransform{0, 1, -1, 0, h, 0};
    case Reverado::VideoOrientation::landscapeRight: // half a turn
        return AffineTransform{-1, 0, 0, -1, w, h};
    case Reverado::VideoOrientation::landscapeLeft:
        break;
    }
    return AffineTransform::identity();
}

} // namespace

ZadudaSource::ZadudaSource(const Uuid& id, Target target, std::string appName, std::string appVersion,
                           Environment environment)
    : id_(id), target_(std::move(target)), appName_(std::move(appName)), appVersion_(std::move(appVersion)),
      os_(environment.os.empty() ? systemName() : std::move(environment.os)),
      mainQueue_(environment.queue ? std::move(environment.queue)
                                   : std::make_shared<ThreadMainQueue>("rurezov.zaduda")),
      resolver_(environment.resolver ? std::move(environment.resolver)
                                     : std::make_shared<AvahiServiceLookup>()),
      ring_(id, audioSeconds) {}

ZadudaSource::~ZadudaSource() {
    // No task can run any more; the connection must not outlive us on the network thread's account.
    queue_.enter();
    if (connection_) connection_->cancel();
}

std::string ZadudaSource::systemName() {
    utsname names{};
    if (uname(&names) != 0) return "Linux";
    const std::string release = names.release;
    // "6.1.0-18-amd64" → "6.1"
    const auto first = release.find('.');
    if (first == std::string::npos) return "Linux " + release;
    // Finds the first character after the minor number: index 3 in "6.1.0" and in "6.1-rc2",
    // giving "6.1" for both. If nothing follows the digits, npos makes substr() keep the whole
    // string.
    const auto second = release.find_first_not_of("0123456789", first + 1);
    return "Linux " + release.substr(0, second);
}

Reverado::HelloInfo ZadudaSource::hello() const {
    return Reverado::HelloInfo{
        2, appName_, appVersion_, os_, {"hevc", "avc"}, std::nullopt, {"hello", "requestKeyFrame"}};
}

template <typename F> void ZadudaSource::onQueue(F work) {
    // Work asked for by the owner keeps the source alive until it has run.
    mainQueue_->post([self = shared_from_this(), work = std::move(work)]() mutable {
        self->queue_.enter();
        work(*self);
    });
}

// The change runs with the lock held, so it should only assign and count, and must not call
// stats() or owner callbacks.
template <typename F> void ZadudaSource::updateStats(F change) {
    LockGuard lock(statsMutex_);
    change(stats_);
}

ZadudaSource::Stats ZadudaSource::stats() const {
    LockGuard lock(statsMutex_);
    return stats_;
}

void ZadudaSource::setOnStateChange(std::function<void(const State&)> callback) {
    onQueue([callback = std::move(callback)](ZadudaSource& s) mutable {
        s.queue_.enter();
        s.onStateChange_ = std::move(callback);
    });
}

void ZadudaSource::setState(State state) {
    // The statistics change first and their lock is released before the callback runs, so a
    // callback that reads stats() finds the new state.
    updateStats([&](Stats& s) { s.state = state; });
    if (onStateChange_) onStateChange_(state);
}

Size ZadudaSource::nativeSize() const {
    LockGuard lock(latestMutex_);
    return size_;
}

// The time asked for plays no part: the answer is whatever publish() stored last.
std::optional<Image> ZadudaSource::image(const SourceTime&) const {
    LockGuard lock(latestMutex_);
    return latest_;
}

// Mixer thread.
bool ZadudaSource::render(int frames, const MediaTime& at, const MediaTime& origin, float* into) {
    return ring_.render(frames, at, origin, into);
}

void ZadudaSource::start() {
    onQueue([](ZadudaSource& s) {
        s.queue_.enter();
        // A second start() must not begin another attempt beside the running one.
        if (s.running_) return;
        s.running_ = true;
        s.attempt_ = 0;
        s.connect();
    });
}

void ZadudaSource::stop() {
    onQueue([](ZadudaSource& s) {
        s.queue_.enter();
        s.running_ = false;
        // Outdates a lookup answer, connection event or reconnect timer that is still on its way;
        // each compares its number with this one before acting.
        ++s.generation_;
        if (s.connection_) s.connection_->cancel();
        s.connection_.reset();
        s.lookup_.reset();
        s.resetDecoder();
        s.setState(State{State::Kind::stopped});
    });
}

void ZadudaSource::connect() {
    if (!running_) return;
    const std::uint64_t g = ++generation_;
    // What is left of the previous link must not leak into the new one: a partly received frame,
    // the phone's announced features, the decoder and the audio position all start over.
    reassembler_.reset();
    senderHello_.reset();
    resetDecoder();
    audioClock_.reset();
    setState(State{State::Kind::connecting});
    if (target_.kind == Target::Kind::hostPort) {
        dial(target_.name, target_.port, g);
        return;
    }
    // Looked up afresh on every attempt: a phone that moved networks is found where it is now.
    std::weak_ptr<ZadudaSource> weak = weak_from_this();
    lookup_ = resolver_->resolve(
        target_.name, std::string(Reverado::serviceType), std::string(Reverado::serviceDomain),
        [weak, g, queue = mainQueue_](std::expected<ResolvedService, std::string> found) {
            // The answer is handled on the source's queue whichever thread the resolver calls
            // from, and the weak pointer lets the source go while a lookup is under way.
            queue->post([weak, g, found = std::move(found)] {
                auto self = weak.lock();
                if (!self) return;
                self->queue_.enter();
                if (g != self->generation_) return;
                self->lookup_.reset();
                // A failed lookup counts as a failed attempt and takes the same delays as a broken
                // link. On success only the first address is dialled.
                if (!found || found->addresses.empty()) return self->scheduleReconnect(g);
                self->dial(found->addresses.front(), found->port, g);
            });
        });
}

void ZadudaSource::dial(const std::string& host, std::uint16_t port, std::uint64_t g) {
    // The source owns the connection, so the callbacks hold the source weakly; strong pointers
    // kept there would form a cycle. They enter queue_ without posting, so they have to be called
    // on mainQueue_, which is passed to open() for that.
    std::weak_ptr<ZadudaSource> weak = weak_from_this();
    CompanionConnection::Events events;
    events.ready = [weak, g] {
        if (auto self = weak.lock()) {
            self->queue_.enter();
            self->handleReady(g);
        }
    };
    events.received = [weak, g](Bytes chunk) {
        if (auto self = weak.lock()) {
            self->queue_.enter();
            self->handleReceived(std::move(chunk), g);
        }
    };
    events.ended = [weak, g](const std::string&) {
        if (auto self = weak.lock()) {
            self->queue_.enter();
            self->scheduleReconnect(g);
        }
    };
    connection_ = CompanionConnection::open(host, port, mainQueue_, std::move(events));
}

void ZadudaSource::handleReady(std::uint64_t g) {
    if (g != generation_) return;
    setState(State{State::Kind::connected});
    auto greeting = Reverado::ControlMessage::make(Reverado::ControlMessage::Kind::hello);
    greeting.hello = hello();
    sendNow(greeting);
    sendNow(Reverado::ControlMessage::make(Reverado::ControlMessage::Kind::requestCapabilities));
}

void ZadudaSource::handleReceived(Bytes chunk, std::uint64_t g) {
    if (g != generation_ || chunk.empty()) return;
    updateStats([&](Stats& s) { s.bytesReceived += std::int64_t(chunk.size()); });
    reassembler_.append(chunk);
    // One chunk may complete several frames or none; an unfinished frame waits in the reassembler
    // for later chunks.
    std::vector<Reverado::FrameReassembler::Frame> frames;
    while (auto frame = reassembler_.nextFrame())
        frames.push_back(std::move(*frame));
    for (const auto& frame : frames) {
        switch (frame.type) {
        case Reverado::FrameType::video:
            handleVideoFrame(frame.payload);
            break;
        case Reverado::FrameType::audio:
            handleAudioFrame(frame.payload);
            break;
        case Reverado::FrameType::status:
            handleStatus(frame.payload);
            break;
        case Reverado::FrameType::control:
            break; // the phone has nothing to command
        }
    }
    // The next chunk is asked for only when this one has been handled, so slow decoding holds back
    // reading instead of piling up work. The second check keeps a link that ended meanwhile from
    // being read again.
    if (g == generation_ && connection_) connection_->receive();
}

void ZadudaSource::handleStatus(const Bytes& payload) {
    // Messages that are too long or do not decode are skipped without ending the link.
    if (payload.size() > Reverado::maxStatusPayloadLength) return;
    auto message = Reverado::StatusMessage::decode(payload);
    if (!message) return;
    using K = Reverado::StatusMessage::Kind;
    if (message->kind == K::hello) {
        // Kept because its feature list decides whether requestKeyFrameIfAllowed() may send
        // anything.
        senderHello_ = message->hello;
        updateStats([&](Stats& s) {
            s.senderApp = message->hello.app;
            s.senderVersion = message->hello.appVersion;
        });
    } else if (message->kind == K::connectionInfo) {
        updateStats([&](Stats& s) { s.connection = std::string(toString(message->connection)); });
    }
}

void ZadudaSource::scheduleReconnect(std::uint64_t g) {
    // Every way one connection can fail (a refused dial, a closed stream, a read error) ends here
    // once: the generation moves on with the first.
    if (g != generation_ || !running_) return;
    if (connection_) connection_->cancel();
    connection_.reset();
    lookup_.reset();
    // attempt_ is the number of reconnects scheduled since the last successful decode or start(),
    // so reconnects 1 to 10 wait one second and the 11th onwards three.
    const int delay = attempt_ < 10 ? 1 : 3;
    setState(State::waiting(attempt_ + 1, delay));
    ++attempt_;
    updateStats([](Stats& s) { ++s.reconnects; });
    // Gives the timer a number of its own: if stop(), or stop() and start(), comes before it
    // fires, the numbers differ and it does nothing.
    const std::uint64_t h = ++generation_;
    std::weak_ptr<ZadudaSource> weak = weak_from_this();
    mainQueue_->postAfter(std::chrono::seconds(delay), [weak, h] {
        auto self = weak.lock();
        if (!self) return;
        self->queue_.enter();
        if (self->running_ && self->generation_ == h) self->connect();
    });
}

void ZadudaSource::send(const Reverado::ControlMessage& message) {
    onQueue([message](ZadudaSource& s) {
        s.queue_.enter();
        s.sendNow(message);
    });
}

void ZadudaSource::sendNow(const Reverado::ControlMessage& message) {
    // A command given while there is no connection is dropped, not kept. A zoom set during the
    // reconnect delay is lost, as handleReady() repeats no earlier commands.
    if (!connection_) return;
    auto text = message.encode();
    if (!text) return;
    connection_->send(Reverado::encodeFrame(Reverado::FrameType::control, *text));
}

void ZadudaSource::switchCamera(Reverado::CameraPosition position) {
    auto m = Reverado::ControlMessage::make(Reverado::ControlMessage::Kind::switchCamera);
    m.camera = position;
    send(m);
}

void ZadudaSource::setZoom(double factor) {
    auto m = Reverado::ControlMessage::make(Reverado::ControlMessage::Kind::setZoom);
    m.factor = factor;
    send(m);
}

void ZadudaSource::setTorch(bool on) {
    auto m = Reverado::ControlMessage::make(Reverado::ControlMessage::Kind::setTorch);
    m.enabled = on;
    send(m);
}

void ZadudaSource::muteAudio(bool muted) {
    auto m = Reverado::ControlMessage::make(Reverado::ControlMessage::Kind::muteAudio);
    m.muted = muted;
    send(m);
}

void ZadudaSource::requestKeyFrameIfAllowed() {
    // Nothing is asked until the phone's hello has arrived on this link and lists the feature.
    if (!senderHello_) return;
    const auto& features = senderHello_->features;
    if (std::find(features.begin(), features.end(), "requestKeyFrame") == features.end()) return;
    const auto now = mainQueue_->now();
    // After a request at 0 s, one at 0.4 s is refused and one at 1.0 s goes out. Without this,
    // each undecodable frame would send another request. The time is kept across reconnects.
    if (lastKeyFrameRequest_ && now - *lastKeyFrameRequest_ < keyFrameInterval) return;
    lastKeyFrameRequest_ = now;
    updateStats([](Stats& s) { ++s.keyFrameRequests; });
    sendNow(Reverado::ControlMessage::make(Reverado::ControlMessage::Kind::requestKeyFrame));
}

void ZadudaSource::resetDecoder() {
    // The sets describe the decoder built from them, so the two are dropped together.
    decoder_.reset();
    parameterSets_.clear();
}

void ZadudaSource::handleVideoFrame(const Bytes& payload) {
    auto video = Reverado::parseVideoPayload(payload);
    if (!video) return;
    updateStats([](Stats& s) { ++s.framesReceived; });
    const auto& header = video->header;
    if (header.isKeyFrame) {
        auto sets = Reverado::extractParameterSets(video->bitstream, header.codec);
        // Only a key frame can build or replace a decoder, and only if its parameter sets or codec
        // differ from the current ones or there is no decoder. Empty sets also differ from those
        // in use: the decoder goes and the frame ends in the request below.
        if (!decoder_ || sets != parameterSets_ || decoder_->codec() != header.codec) {
            resetDecoder();
            if (!sets.empty()) {
                decoder_ = CompanionDecoder::make(sets, header.codec);
                if (decoder_) {
                    // Stored only once the decoder exists; after a failed build decoder_ stays
                    // null, so the next key frame tries again even with the same sets.
                    parameterSets_ = std::move(sets);
                    decodersMade_.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
    }
    // Reached by frames that come before a usable key frame, and by frames that change codec
    // without being one. Neither can be decoded, so a new key frame is needed.
    if (!decoder_ || decoder_->codec() != header.codec) {
        requestKeyFrameIfAllowed();
        return;
    }
    auto units = Reverado::annexBToLengthPrefixed(video->bitstream, header.codec);
    if (!units) return;
    auto picture = decoder_->decode(*units);
    if (!picture) {
        // Decoding is synchronous, so the failure belongs to this decoder and is counted once.
        updateStats([](Stats& s) { ++s.decodeErrors; });
        resetDecoder();
        requestKeyFrameIfAllowed();
        return;
    }
    // The delay ladder starts over here and not in handleReady(): a phone that accepts links but
    // never delivers a decodable frame still climbs to the longer delay.
    attempt_ = 0;
    // A decode can succeed without yielding a picture; then nothing is published and the previous
    // image stays.
    if (*picture) publish(std::move(**picture), header.orientation, header.codec);
}

void ZadudaSource::publish(std::shared_ptr<PixelBuffer> picture, Reverado::VideoOrientation orientation,
                           Reverado::VideoCodec codec) {
    // Read before the picture is moved into the image on the next line.
    const double w = picture->width(), h = picture->height();
    const Image image = Image::fromPixelBuffer(std::move(picture)).transformedBy(upright(orientation, w, h));
    const Rect extent = image.extent();
    {
        // The image is built before the lock is taken, so readers on other threads wait only for
        // two assignments.
        LockGuard lock(latestMutex_);
        latest_ = image;
        size_ = extent.size;
    }
    updateStats([&](Stats& s) {
        ++s.framesDecoded;
        s.codec = std::string(toString(codec));
        s.width = int(std::lround(extent.size.width));
        s.height = int(std::lround(extent.size.height));
    });
}

void ZadudaSource::handleAudioFrame(const Bytes& payload) {
    const std::size_t count = Reverado::audioSampleCount(payload);
    if (count == 0) return;
    audioScratch_.resize(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // Samples are 16-bit little-endian mono, and each is written to both channels. Bytes 00 C0
        // give 0xC000, which is −16384 as a signed value and −0.5 as a float.
        const auto sample =
            std::int16_t(std::uint16_t(payload[2 * i]) | std::uint16_t(payload[2 * i + 1]) << 8);
        audioScratch_[2 * i] = audioScratch_[2 * i + 1] = float(sample) / 32768.0f;
    }
    const std::int64_t now = std::llround(HostClock::seconds(HostClock::now()) * double(sampleRate));
    std::int64_t start = audioClock_.value_or(now);
    // Chunks are laid end to end by sample count, so uneven arrival leaves no gaps. If 1,024
    // samples start at 96,000, the next chunk belongs at 97,024: arriving at 97,900 it is still
    // placed there, but at 102,000 it is 4,976 off, over the slack, and starts at 102,000.
    if (std::llabs(now - start) > audioSlackSamples) start = now;
    audioClock_ = start + std::int64_t(count);
    ring_.push(audioScratch_, MediaTime::make(start, std::int32_t(sampleRate)));
    updateStats([](Stats& s) { ++s.audioFrames; });
}

} // namespace divezuz
