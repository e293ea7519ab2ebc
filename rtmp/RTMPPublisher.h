#pragma once
/// The client side of one RTMP or RTMPS publishing connection: handshake, connect, publish, control
/// answers, media sending and the two ways of closing. Lives on its owner's serial queue.

#include "rtmp/AMF0Value.h"
#include "rtmp/RTMPChunkReader.h"
#include "rtmp/RTMPChunkWriter.h"
#include "rtmp/RTMPEndpoint.h"
#include "rtmp/RTMPError.h"
#include "rtmp/RTMPMessage.h"
#include "rtmp/RTMPTransport.h"

#include "platform/dispatch/CancelHandle.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace divezuz {

class SerialQueue;

class RTMPPublisher : public std::enable_shared_from_this<RTMPPublisher> {
public:
    struct Configuration {
        explicit Configuration(RTMPEndpoint endpoint) : endpoint(std::move(endpoint)) {}
        RTMPEndpoint endpoint;
        std::string flashVer = "FMLE/3.0 (compatible; Divezuz)";
        /// Enhanced-RTMP video FourCCs announced in the connect command when not empty.
        std::vector<std::string> enhancedFourCCs;
        std::int64_t outgoingChunkSize = 4096;
        double connectTimeout = 10; ///< seconds until the connection is ready
        double publishTimeout = 12; ///< seconds from ready until the server confirms publishing
        /// Carried over from the owner's configuration; never consulted, so it widens no trust.
        std::optional<std::vector<std::uint8_t>> trustedTestCertificateDER;
        /// Trusted (as the only anchor, and only as the server's own certificate) for loopback hosts.
        std::optional<std::vector<std::uint8_t>> trustedLoopbackCertificateDER;
    };

    enum class State { idle, connecting, handshaking, connectingApp, publishing, live, closed, failed };

    struct Event {
        struct StateChanged {
            State state;
        };
        struct Published {
            std::uint32_t streamID;
        };
        struct EstablishmentRTT {
            double seconds;
        };
        struct HandshakeRTT {
            double seconds;
        };
        struct ServerStatus {
            std::string code, level, description;
        };
        struct Failed {
            RTMPError error;
        };
        struct Closed {};
        std::variant<StateChanged, Published, EstablishmentRTT, HandshakeRTT, ServerStatus, Failed, Closed>
            value;
    };
    using EventHandler = std::function<void(const Event&)>;
    /// Bytes written (headers included) and the network's error, if any.
    using SendCompletion = std::function<void(std::int64_t bytes, std::error_code error)>;
    /// The bytes of one message (headers included), once the peer has taken all of them; never for a
    /// message it did not take.
    using TakenHandler = std::function<void(std::int64_t bytes)>;

    static constexpr bool supportsTestTrust = false;
    /// Chunk streams and payload sizes of the messages the publisher writes itself.
    static constexpr std::uint32_t windowAckSize = 2'500'000;
    static constexpr std::uint32_t bufferLengthMs = 300;
    static constexpr std::size_t handshakeLength = 1536;
    /// Larger server commands are ignored: decoded AMF0 takes many times the bytes it came from, and real
    /// answers and status reports stay far below this.
    static constexpr std::size_t maxCommandBytes = 65536;
    /// How long a graceful close waits for the end-of-stream to go out before it closes anyway.
    static constexpr std::chrono::milliseconds closeGrace{500};

    /// `transportFactory` defaults to real TCP/TLS sockets.
    static std::shared_ptr<RTMPPublisher> make(Configuration configuration, SerialQueue& queue,
                                               RTMPTransportFactory transportFactory = {});
    ~RTMPPublisher();
    RTMPPublisher(const RTMPPublisher&) = delete;
    RTMPPublisher& operator=(const RTMPPublisher&) = delete;

    const Configuration& configuration() const { return configuration_; }
    void setOnEvent(EventHandler handler) { onEvent_ = std::move(handler); }
    State state() const { return state_; }
    std::uint32_t streamID() const { return streamID_; }
    std::uint64_t bytesSent() const { return bytesSent_; }
    /// Of `bytesSent()`, those the peer has taken so far.
    std::uint64_t bytesTaken() const { return bytesTaken_; }

    // Everything below runs on the owner's queue; calling elsewhere is a programming error and halts.
    void start();
    /// Returns the bytes handed to the connection; 0 (and a completion with 0) when not connected or done.
    /// `completion` comes once the bytes are handed to the network, `taken` once the peer has them.
    std::int64_t send(const RTMPMessage& message, std::uint32_t csid, SendCompletion completion = {},
                      TakenHandler taken = {});
    RTMPMessage videoMessage(RTMPPayload payload, std::uint32_t timestamp) const;
    RTMPMessage audioMessage(RTMPPayload payload, std::uint32_t timestamp) const;
    RTMPMessage metadataMessage(std::span<const AMF0Value> values) const;
    void stop();
    void abort();

private:
    RTMPPublisher(Configuration configuration, SerialQueue& queue, RTMPTransportFactory factory);

    void requireQueue() const;
    template <typename E> void report(E event);
    void setState(State state);
    void fail(RTMPError error);
    void finish();
    void armStage(const char* stage, double seconds);

    void connectionReady();
    void received(std::vector<std::uint8_t> block);
    void handshakeBytes(std::span<const std::uint8_t> block);
    void chunkData(std::span<const std::uint8_t> bytes);
    void handleMessage(const RTMPMessage& message);
    void handleCommand(std::span<const std::uint8_t> payload);
    void afterConnect();
    void publishStep(const std::vector<AMF0Value>& answer);
    void sendCommand(std::string name, std::vector<AMF0Value> arguments, std::uint32_t streamID = 0,
                     std::uint32_t csid = RTMPChunkStream::command);
    double freshTransaction(const std::string& name);
    void writeRaw(std::vector<std::uint8_t> bytes);
    void peerTook(std::uint64_t bytes);

    const Configuration configuration_;
    SerialQueue& queue_;
    RTMPTransportFactory factory_;
    EventHandler onEvent_;
    State state_ = State::idle;
    std::uint32_t streamID_ = 0;
    std::uint64_t bytesSent_ = 0;
    std::uint64_t bytesTaken_ = 0;
    /// Messages whose taking someone waits for, by the end of their bytes in the stream, oldest first.
    struct Untaken {
        std::uint64_t end;
        std::int64_t bytes;
        TakenHandler handler;
    };
    std::deque<Untaken> untaken_;
    std::shared_ptr<RTMPTransport> connection_;
    RTMPChunkWriter writer_{128};
    RTMPChunkReader reader_;
    std::vector<std::uint8_t> handshakeBuffer_;
    bool handshakeDone_ = false;
    bool c2Sent_ = false;
    double transactionID_ = 0;
    std::map<double, std::string> pending_;
    std::uint64_t serverWindowAck_ = 0;
    std::uint64_t lastAckSent_ = 0;
    bool bwChecked_ = false;
    bool finished_ = false;
    bool closingGracefully_ = false;
    CancelHandle stageTimer_;
    std::uint64_t handshakeStarted_ = 0;
};

std::string_view toString(RTMPPublisher::State state);

} // namespace divezuz
