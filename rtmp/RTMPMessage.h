#pragma once
/// One RTMP message (type, message stream, timestamp, payload) with the ids and factories the
/// publishing client needs.

#include "rtmp/AMF0Value.h"
#include "rtmp/RTMPPayload.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace divezuz {

enum class RTMPMessageType : std::uint8_t {
    setChunkSize = 1,
    abort = 2,
    acknowledgement = 3,
    userControl = 4,
    windowAckSize = 5,
    setPeerBandwidth = 6,
    audio = 8,
    video = 9,
    dataAMF3 = 15,
    sharedObjectAMF3 = 16,
    commandAMF3 = 17,
    dataAMF0 = 18,
    sharedObjectAMF0 = 19,
    commandAMF0 = 20,
    aggregate = 22,
};
std::optional<RTMPMessageType> rtmpMessageTypeFromRaw(std::uint8_t raw);

/// Chunk stream ids the client sends on.
namespace RTMPChunkStream {
inline constexpr std::uint32_t control = 2; ///< protocol and user control messages
inline constexpr std::uint32_t command = 3; ///< NetConnection commands
inline constexpr std::uint32_t audio = 4;
inline constexpr std::uint32_t streamCommand = 5; ///< stream commands and data messages
inline constexpr std::uint32_t video = 6;
} // namespace RTMPChunkStream

/// A chunk timestamp field holding this value says the real timestamp follows in four more bytes.
inline constexpr std::uint32_t kRTMPExtendedTimestamp = 0xFFFFFF;

enum class UserControlEvent : std::uint16_t {
    streamBegin = 0,
    streamEOF = 1,
    streamDry = 2,
    setBufferLength = 3,
    streamIsRecorded = 4,
    pingRequest = 6,
    pingResponse = 7,
};
std::optional<UserControlEvent> userControlEventFromRaw(std::uint16_t raw);

struct RTMPMessage {
    std::uint8_t typeID = 0;
    std::uint32_t streamID = 0;
    std::uint32_t timestamp = 0;
    RTMPPayload payload;

    RTMPMessage() = default;
    RTMPMessage(std::uint8_t typeID, std::uint32_t streamID, std::uint32_t timestamp, RTMPPayload payload)
        : typeID(typeID), streamID(streamID), timestamp(timestamp), payload(std::move(payload)) {}
    RTMPMessage(RTMPMessageType type, std::uint32_t streamID, std::uint32_t timestamp, RTMPPayload payload)
        : RTMPMessage(static_cast<std::uint8_t>(type), streamID, timestamp, std::move(payload)) {}

    std::optional<RTMPMessageType> type() const { return rtmpMessageTypeFromRaw(typeID); }
    bool operator==(const RTMPMessage&) const = default;

    /// Only the low 31 bits of the size are sent.
    static RTMPMessage setChunkSize(std::uint32_t size);
    static RTMPMessage acknowledgement(std::uint32_t sequenceNumber);
    static RTMPMessage windowAckSize(std::uint32_t size);
    static RTMPMessage userControl(std::uint16_t event, std::uint32_t value,
                                   std::optional<std::uint32_t> value2 = {});
    static RTMPMessage command(std::span<const AMF0Value> values, std::uint32_t streamID);
    static RTMPMessage data(std::span<const AMF0Value> values, std::uint32_t streamID,
                            std::uint32_t timestamp);
};

} // namespace divezuz
