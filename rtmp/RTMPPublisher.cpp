#include "rtmp/RTMPPublisher.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/foundation/Crypto.h"
#include "platform/hostclock/HostClock.h"
#include "rtmp/AMF0.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace divezuz {

namespace {

constexpr std::uint8_t rtmpVersion = 3;
constexpr std::uint8_t encryptedVersion = 6; // some servers answer with it; treated like 3
constexpr std::size_t serverHandshakeBytes = 1 + 2 * RTMPPublisher::handshakeLength;

namespace Command {
constexpr const char* connect = "connect";
constexpr const char* releaseStream = "releaseStream";
constexpr const char* fcPublish = "FCPublish";
constexpr const char* createStream = "createStream";
constexpr const char* publish = "publish";
constexpr const char* checkBW = "_checkbw";
constexpr const char* fcUnpublish = "FCUnpublish";
constexpr const char* deleteStream = "deleteStream";
constexpr const char* result = "_result";
constexpr const char* error = "_error";
constexpr const char* onStatus = "onStatus";
constexpr const char* onBWDone = "onBWDone";
constexpr const char* onBWCheck = "_onbwcheck";
constexpr const char* close = "close";
} // namespace Command

constexpr const char* publishStartCode = "NetStream.Publish.Start";
constexpr std::array<const char*, 4> failureCodeEndings = {".BadName", ".Denied", ".Failed", ".Rejected"};
constexpr const char* stageConnect = "connect";
constexpr const char* stageHandshakePublish = "handshake/publish";

std::string textOf(const AMF0Value* v) {
    if (!v) return {};
    auto s = v->stringValue();
    return s ? std::string(*s) : std::string();
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.ends_with(end);
}

} // namespace

std::string_view toString(RTMPPublisher::State state) {
    using S = RTMPPublisher::State;
    switch (state) {
    case S::idle:
        return "idle";
    case S::connecting:
        return "connecting";
    case S::handshaking:
        return "handshaking";
    case S::connectingApp:
        return "connectingApp";
    case S::publishing:
        return "publishing";
    case S::live:
        return "live";
    case S::closed:
        return "closed";
    case S::failed:
        return "failed";
    }
    return {};
}

std::shared_ptr<RTMPPublisher> RTMPPublisher::make(Configuration configuration, SerialQueue& queue,
                                                   RTMPTransportFactory transportFactory) {
    return std::shared_ptr<RTMPPublisher>(
        new RTMPPublisher(std::move(configuration), queue, std::move(transportFactory)));
}

RTMPPublisher::RTMPPublisher(Configuration configuration, SerialQueue& queue, RTMPTransportFactory factory)
    : configuration_(std::move(configuration)), queue_(queue),
      factory_(factory ? std::move(factory) : RTMPTransportFactory(makeSocketTransport)) {}

RTMPPublisher::~RTMPPublisher() {
    stageTimer_.cancel();
    if (!connection_) return;
    // A publisher dropped without stop() or abort() must not leave its socket open; a graceful close in
    // progress finishes on its own.
    if (!finished_) connection_->cancel();
    connection_->detach();
}

void RTMPPublisher::requireQueue() const {
    if (!queue_.isCurrent()) {
        std::fputs("RTMPPublisher used off its queue\n", stderr);
        std::abort();
    }
}

template <typename E> void RTMPPublisher::report(E event) {
    if (!onEvent_) return;
    auto handler = onEvent_; // the handler may replace itself
    handler(Event{std::move(event)});
}

void RTMPPublisher::setState(State state) {
    state_ = state;
    report(Event::StateChanged{state});
}

void RTMPPublisher::fail(RTMPError error) {
    if (finished_) return;
    finished_ = true;
    stageTimer_.cancel();
    if (connection_) connection_->cancel();
    setState(State::failed);
    report(Event::Failed{std::move(error)});
}

void RTMPPublisher::armStage(const char* stage, double seconds) {
    stageTimer_.cancel();
    auto delay = std::chrono::nanoseconds(static_cast<std::int64_t>(std::max(0.0, seconds) * 1e9));
    stageTimer_ = queue_.asyncAfter(delay, [weak = weak_from_this(), stage] {
        auto self = weak.lock();
        if (!self || self->finished_ || self->state_ == State::live) return;
        self->fail(RTMPError::timeout(stage));
    });
}

void RTMPPublisher::start() {
    requireQueue();
    if (state_ != State::idle) return;
    const auto& endpoint = configuration_.endpoint;
    if (endpoint.port == 0) return fail(RTMPError::connection("invalid port"));

    RTMPTransportOptions options{endpoint.host, endpoint.port, endpoint.secure, std::nullopt};
    if (endpoint.secure) options.loopbackPinDER = configuration_.trustedLoopbackCertificateDER;
    connection_ = factory_(options, queue_);
    setState(State::connecting);
    armStage(stageConnect, configuration_.connectTimeout);

    // Callbacks of a connection that is no longer this publisher's current one change nothing.
    auto current = [weak = weak_from_this(), conn = connection_.get()]() -> std::shared_ptr<RTMPPublisher> {
        auto self = weak.lock();
        return self && self->connection_.get() == conn ? self : nullptr;
    };
    RTMPTransport::Handlers handlers;
    handlers.ready = [current] {
        if (auto self = current()) self->connectionReady();
    };
    handlers.establishmentRTT = [current](double seconds) {
        if (auto self = current()) self->report(Event::EstablishmentRTT{seconds});
    };
    handlers.received = [current](std::vector<std::uint8_t> block) {
        if (auto self = current()) self->received(std::move(block));
    };
    handlers.ended = [current] {
        if (auto self = current()) self->fail(RTMPError::closedByServer());
    };
    handlers.failed = [current](RTMPError error) {
        if (auto self = current()) self->fail(std::move(error));
    };
    handlers.taken = [current](std::uint64_t bytes) {
        if (auto self = current()) self->peerTook(bytes);
    };
    connection_->open(std::move(handlers));
}

void RTMPPublisher::writeRaw(std::vector<std::uint8_t> bytes) {
    bytesSent_ += bytes.size();
    connection_->write(std::move(bytes), nullptr);
}

void RTMPPublisher::peerTook(std::uint64_t bytes) {
    bytesTaken_ = std::max(bytesTaken_, bytes);
    while (!untaken_.empty() && untaken_.front().end <= bytesTaken_) {
        auto message = std::move(untaken_.front());
        untaken_.pop_front();
        message.handler(message.bytes);
    }
}

void RTMPPublisher::connectionReady() {
    if (finished_) return;
    setState(State::handshaking);
    armStage(stageHandshakePublish, configuration_.publishTimeout);
    std::vector<std::uint8_t> c0c1(1 + handshakeLength, 0);
    c0c1[0] = rtmpVersion;
    // Bytes 1–8 (time and zero) stay 0; the rest is random, as the handshake asks.
    (void)secureRandomBytes(std::span(c0c1).subspan(9));
    handshakeStarted_ = HostClock::now();
    writeRaw(std::move(c0c1));
}

void RTMPPublisher::received(std::vector<std::uint8_t> block) {
    if (finished_ || block.empty()) return;
    if (!handshakeDone_)
        handshakeBytes(block);
    else
        chunkData(block);
}

void RTMPPublisher::handshakeBytes(std::span<const std::uint8_t> block) {
    handshakeBuffer_.insert(handshakeBuffer_.end(), block.begin(), block.end());
    auto version = handshakeBuffer_[0];
    if (version != rtmpVersion && version != encryptedVersion)
        return fail(RTMPError::handshake("unexpected server version " + std::to_string(version)));
    if (!c2Sent_ && handshakeBuffer_.size() >= 1 + handshakeLength) {
        c2Sent_ = true;
        report(Event::HandshakeRTT{HostClock::seconds(HostClock::now() - handshakeStarted_)});
        if (finished_) return;
        writeRaw(std::vector<std::uint8_t>(handshakeBuffer_.begin() + 1,
                                           handshakeBuffer_.begin() + 1 + handshakeLength));
    }
    if (handshakeBuffer_.size() < serverHandshakeBytes) return;
    handshakeDone_ = true;
    std::vector<std::uint8_t> leftover(handshakeBuffer_.begin() + serverHandshakeBytes,
                                       handshakeBuffer_.end());
    handshakeBuffer_ = {};

    setState(State::connectingApp);
    if (finished_) return;
    send(RTMPMessage::setChunkSize(static_cast<std::uint32_t>(configuration_.outgoingChunkSize)),
         RTMPChunkStream::control);
    writer_.chunkSize = static_cast<std::size_t>(configuration_.outgoingChunkSize);
    std::vector<AMF0Pair> object;
    object.emplace_back("app", AMF0Value::string(configuration_.endpoint.app));
    object.emplace_back("type", AMF0Value::string("nonprivate"));
    object.emplace_back("flashVer", AMF0Value::string(configuration_.flashVer));
    object.emplace_back("tcUrl", AMF0Value::string(configuration_.endpoint.tcUrl()));
    if (!configuration_.enhancedFourCCs.empty()) {
        std::vector<AMF0Value> codes;
        for (const auto& code : configuration_.enhancedFourCCs)
            codes.push_back(AMF0Value::string(code));
        object.emplace_back("fourCcList", AMF0Value::strictArray(std::move(codes)));
    }
    sendCommand(Command::connect, {AMF0Value::object(std::move(object))});
    if (!leftover.empty() && !finished_) chunkData(leftover);
}

void RTMPPublisher::chunkData(std::span<const std::uint8_t> bytes) {
    auto messages = reader_.append(bytes);
    if (!messages)
        return fail(RTMPError::protocolViolation("chunk stream: " + messages.error().description()));
    for (const auto& message : *messages) {
        handleMessage(message);
        if (finished_) return;
    }
    const std::uint64_t received = reader_.bytesConsumed() + serverHandshakeBytes;
    if (serverWindowAck_ != 0 && received - lastAckSent_ >= serverWindowAck_) {
        lastAckSent_ = received;
        send(RTMPMessage::acknowledgement(static_cast<std::uint32_t>(received)), RTMPChunkStream::control);
    }
}

void RTMPPublisher::handleMessage(const RTMPMessage& message) {
    const auto& p = message.payload;
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(p[at]) << 24 | std::uint32_t(p[at + 1]) << 16 | std::uint32_t(p[at + 2]) << 8 |
               p[at + 3];
    };
    switch (message.type().value_or(RTMPMessageType::aggregate)) {
    case RTMPMessageType::userControl:
        if (p.size() >= 6 &&
            (std::uint16_t(p[0]) << 8 | p[1]) == static_cast<std::uint16_t>(UserControlEvent::pingRequest))
            send(
                RTMPMessage::userControl(static_cast<std::uint16_t>(UserControlEvent::pingResponse), be32(2)),
                RTMPChunkStream::control);
        break;
    case RTMPMessageType::windowAckSize:
        if (p.size() >= 4) serverWindowAck_ = be32(0);
        break;
    case RTMPMessageType::commandAMF3:
        handleCommand(p.empty() ? std::span(p) : std::span(p).subspan(1));
        break;
    case RTMPMessageType::commandAMF0:
        handleCommand(p);
        break;
    default:
        break;
    }
}

void RTMPPublisher::handleCommand(std::span<const std::uint8_t> payload) {
    if (payload.size() > maxCommandBytes) return;
    auto decoded = AMF0::decodeAll(payload);
    if (!decoded || decoded->empty() || !decoded->front().stringValue()) return;
    const auto& values = *decoded;
    const std::string name(*values[0].stringValue());
    const double transaction = values.size() > 1 ? values[1].numberValue().value_or(0) : 0;
    const AMF0Value* info = nullptr;
    for (std::size_t i = 2; i < values.size() && !info; ++i)
        if (values[i].pairs()) info = &values[i];
    const std::string code = info ? textOf((*info)["code"]) : "";
    const std::string level = info ? textOf((*info)["level"]) : "";
    const std::string description = info ? textOf((*info)["description"]) : "";

    auto answered = [&]() -> std::string {
        auto it = pending_.find(transaction);
        if (it == pending_.end()) return {};
        auto command = std::move(it->second);
        pending_.erase(it);
        return command;
    };

    if (name == Command::result) {
        auto command = answered();
        if (command == Command::connect)
            afterConnect();
        else if (command == Command::createStream)
            publishStep(values);
    } else if (name == Command::error) {
        auto command = answered();
        if (command == Command::releaseStream || command == Command::fcPublish ||
            command == Command::checkBW || command == Command::fcUnpublish ||
            command == Command::deleteStream)
            return; // harmless refusals
        fail(RTMPError::rejected(code.empty() ? "_error" : code, description));
    } else if (name == Command::onStatus) {
        report(Event::ServerStatus{code, level, description});
        if (finished_) return;
        if (code == publishStartCode) {
            stageTimer_.cancel();
            setState(State::live);
            report(Event::Published{streamID_});
            return;
        }
        bool failure = level == "error";
        for (auto ending : failureCodeEndings)
            failure = failure || endsWith(code, ending);
        if (failure) fail(RTMPError::rejected(code, description));
    } else if (name == Command::onBWDone) {
        if (bwChecked_) return;
        bwChecked_ = true;
        sendCommand(Command::checkBW, {AMF0Value::null()});
    } else if (name == Command::onBWCheck) {
        std::vector<AMF0Value> answer{AMF0Value::string(Command::result), AMF0Value::number(transaction),
                                      AMF0Value::null(), AMF0Value::number(0)};
        send(RTMPMessage::command(answer, 0), RTMPChunkStream::command);
    } else if (name == Command::close) {
        fail(RTMPError::closedByServer());
    }
}

void RTMPPublisher::afterConnect() {
    send(RTMPMessage::windowAckSize(windowAckSize), RTMPChunkStream::control);
    send(RTMPMessage::userControl(static_cast<std::uint16_t>(UserControlEvent::setBufferLength), 0,
                                  bufferLengthMs),
         RTMPChunkStream::control);
    setState(State::publishing);
    if (finished_) return;
    const auto& key = configuration_.endpoint.streamKey;
    sendCommand(Command::releaseStream, {AMF0Value::null(), AMF0Value::string(key)});
    sendCommand(Command::fcPublish, {AMF0Value::null(), AMF0Value::string(key)});
    sendCommand(Command::createStream, {AMF0Value::null()});
}

void RTMPPublisher::publishStep(const std::vector<AMF0Value>& answer) {
    std::uint32_t id = 1;
    if (answer.size() > 3) {
        if (auto number = answer[3].numberValue()) {
            double d = std::isnan(*number) || *number < 0 ? 0 : std::trunc(*number);
            if (d >= 4294967296.0) // covers infinity: no 32-bit stream id can hold it
                return fail(RTMPError::protocolViolation("stream id out of range"));
            id = static_cast<std::uint32_t>(d);
        }
    }
    streamID_ = id;
    sendCommand(
        Command::publish,
        {AMF0Value::null(), AMF0Value::string(configuration_.endpoint.streamKey), AMF0Value::string("live")},
        streamID_, RTMPChunkStream::streamCommand);
}

double RTMPPublisher::freshTransaction(const std::string& name) {
    transactionID_ += 1;
    pending_[transactionID_] = name;
    return transactionID_;
}

void RTMPPublisher::sendCommand(std::string name, std::vector<AMF0Value> arguments, std::uint32_t streamID,
                                std::uint32_t csid) {
    std::vector<AMF0Value> values;
    values.reserve(arguments.size() + 2);
    values.push_back(AMF0Value::string(name));
    values.push_back(AMF0Value::number(freshTransaction(name)));
    for (auto& a : arguments)
        values.push_back(std::move(a));
    send(RTMPMessage::command(values, streamID), csid);
}

std::int64_t RTMPPublisher::send(const RTMPMessage& message, std::uint32_t csid, SendCompletion completion,
                                 TakenHandler taken) {
    requireQueue();
    if (!connection_ || finished_) {
        if (completion) completion(0, {});
        return 0;
    }
    auto bytes = writer_.encode(message, csid);
    const auto n = static_cast<std::int64_t>(bytes.size());
    bytesSent_ += bytes.size();
    if (taken) untaken_.push_back({bytesSent_, n, std::move(taken)});
    RTMPTransport::WriteDone done;
    if (completion)
        done = [completion = std::move(completion), n](std::size_t, std::error_code error) {
            completion(n, error);
        };
    connection_->write(std::move(bytes), std::move(done));
    return n;
}

RTMPMessage RTMPPublisher::videoMessage(RTMPPayload payload, std::uint32_t timestamp) const {
    return {RTMPMessageType::video, streamID_, timestamp, std::move(payload)};
}

RTMPMessage RTMPPublisher::audioMessage(RTMPPayload payload, std::uint32_t timestamp) const {
    return {RTMPMessageType::audio, streamID_, timestamp, std::move(payload)};
}

RTMPMessage RTMPPublisher::metadataMessage(std::span<const AMF0Value> values) const {
    return RTMPMessage::data(values, streamID_, 0);
}

void RTMPPublisher::stop() {
    requireQueue();
    if (finished_) return;
    finished_ = true;
    stageTimer_.cancel();
    if (state_ == State::live && connection_) {
        const auto& key = configuration_.endpoint.streamKey;
        for (auto& command :
             {std::vector<AMF0Value>{AMF0Value::string(Command::fcUnpublish),
                                     AMF0Value::number(freshTransaction(Command::fcUnpublish)),
                                     AMF0Value::null(), AMF0Value::string(key)},
              std::vector<AMF0Value>{AMF0Value::string(Command::deleteStream),
                                     AMF0Value::number(freshTransaction(Command::deleteStream)),
                                     AMF0Value::null(), AMF0Value::number(streamID_)}})
            writeRaw(writer_.encode(RTMPMessage::command(command, 0), RTMPChunkStream::command));
    }
    // Queued bytes still go out, then the stream ends; a stalled peer is closed after the grace period.
    if (connection_) connection_->closeGracefully(closeGrace);
    setState(State::closed);
    report(Event::Closed{});
}

void RTMPPublisher::abort() {
    requireQueue();
    if (finished_) return;
    finished_ = true;
    stageTimer_.cancel();
    if (connection_) connection_->cancel();
    setState(State::closed);
    report(Event::Closed{});
}

} // namespace divezuz
