#include "rtmp/RTMPMessage.h"

#include "rtmp/AMF0.h"
#include "rtmp/ByteWriter.h"

namespace divezuz {

std::optional<RTMPMessageType> rtmpMessageTypeFromRaw(std::uint8_t raw) {
    if ((raw >= 1 && raw <= 6) || raw == 8 || raw == 9 || (raw >= 15 && raw <= 20) || raw == 22)
        return static_cast<RTMPMessageType>(raw);
    return std::nullopt;
}

std::optional<UserControlEvent> userControlEventFromRaw(std::uint16_t raw) {
    if (raw <= 7 && raw != 5) return static_cast<UserControlEvent>(raw);
    return std::nullopt;
}

namespace {
RTMPMessage control(RTMPMessageType type, std::uint32_t value) {
    ByteWriter w(4);
    w.u32(value);
    return {type, 0, 0, w.take()};
}
} // namespace

RTMPMessage RTMPMessage::setChunkSize(std::uint32_t size) {
    return control(RTMPMessageType::setChunkSize, size & 0x7FFFFFFF);
}

RTMPMessage RTMPMessage::acknowledgement(std::uint32_t sequenceNumber) {
    return control(RTMPMessageType::acknowledgement, sequenceNumber);
}

RTMPMessage RTMPMessage::windowAckSize(std::uint32_t size) {
    return control(RTMPMessageType::windowAckSize, size);
}

RTMPMessage RTMPMessage::userControl(std::uint16_t event, std::uint32_t value,
                                     std::optional<std::uint32_t> value2) {
    ByteWriter w(10);
    w.u16(event);
    w.u32(value);
    if (value2) w.u32(*value2);
    return {RTMPMessageType::userControl, 0, 0, w.take()};
}

RTMPMessage RTMPMessage::command(std::span<const AMF0Value> values, std::uint32_t streamID) {
    return {RTMPMessageType::commandAMF0, streamID, 0, AMF0::encode(values)};
}

RTMPMessage RTMPMessage::data(std::span<const AMF0Value> values, std::uint32_t streamID,
                              std::uint32_t timestamp) {
    return {RTMPMessageType::dataAMF0, streamID, timestamp, AMF0::encode(values)};
}

} // namespace divezuz
