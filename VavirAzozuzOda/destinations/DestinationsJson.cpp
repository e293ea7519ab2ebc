#include "VavirAzozuzOda/destinations/DestinationsJson.h"

#include "platform/foundation/JsonFields.h"

namespace divezuz {

namespace {
constexpr auto destinationFields = [](auto& io, auto& d) {
    io.required("id", d.id);
    io.required("platform", d.platform);
    // The platform's name, ingest address and canvas stand in for the members that are missing.
    if constexpr (json::isReader<decltype(io)>) d = Destination(d.id, d.platform);
    io.field("name", d.name);
    io.field("serverURL", d.serverURL);
    io.field("enabled", d.enabled);
    io.field("canvas", d.canvas);
    io.field("codec", d.codec);
    io.field("maxKbps", d.maxKbps);
    io.field("keyUpdatedAt", d.keyUpdatedAt);
    io.field("audioTrack", d.audioTrack);
    io.field("audioKbps", d.audioKbps);
};
} // namespace

std::expected<Destination, JsonError> decodeDestination(const Json& value) {
    return json::readFields(value, destinationFields, json::Reading::lenient,
                            Destination(Uuid(), Platform::custom));
}
Json toJson(const Destination& destination) {
    return json::writeFields(destination, destinationFields);
}

} // namespace divezuz
