#include "VavirAzozuzOda/documents/StudioProfile.h"

#include <utility>

namespace divezuz {

namespace {

// Placeholder until the shared audio JSON forms land; same keys and lenient reading.
std::optional<MasterSettings> masterFromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const MasterSettings d;
    return MasterSettings{json::readDouble(value, "gainDB", d.gainDB),
                          json::readBool(value, "limiterEnabled", d.limiterEnabled),
                          json::readDouble(value, "limiterCeilingDB", d.limiterCeilingDB),
                          json::readDouble(value, "limiterReleaseMs", d.limiterReleaseMs),
                          json::readDouble(value, "monitorGainDB", d.monitorGainDB)};
}

Json masterToJson(const MasterSettings& master) {
    return {{"gainDB", master.gainDB},
            {"limiterEnabled", master.limiterEnabled},
            {"limiterCeilingDB", master.limiterCeilingDB},
            {"limiterReleaseMs", master.limiterReleaseMs},
            {"monitorGainDB", master.monitorGainDB}};
}

} // namespace

Json StudioProfile::toJson() const {
    Json list = Json::array();
    for (const Destination& destination : destinations)
        list.push_back(divezuz::toJson(destination));
    return Json{{"id", json::toJson(id)},          {"name", name},
                {"encoding", encoding.toJson()},   {"recordingEnabled", recordingEnabled},
                {"destinations", std::move(list)}, {"recording", recording.toJson()},
                {"master", masterToJson(master)}};
}

std::expected<StudioProfile, JsonError> StudioProfile::fromJson(const Json& value) {
    if (!value.is_object()) return std::unexpected(json::wrongType("profile", "an object"));
    StudioProfile p;
    p.id = json::readOptionalUuid(value, "id").value_or(Uuid::random());
    p.name = json::readString(value, "name", std::string(fallbackName));
    p.encoding = json::readObject(value, "encoding", EncodingSettings{}, EncodingSettings::fromJson);
    p.recordingEnabled = json::readBool(value, "recordingEnabled", false);
    p.destinations = json::readLossyArray<Destination>(value, "destinations", destinationFromJson);
    p.recording = json::readObject(value, "recording", RecordingSettings{}, RecordingSettings::fromJson);
    p.master = json::readObject(value, "master", MasterSettings{}, masterFromJson);
    return p;
}

} // namespace divezuz

std::size_t std::hash<divezuz::StudioProfile>::operator()(const divezuz::StudioProfile& p) const noexcept {
    std::size_t seed = 0;
    const auto feed = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    const auto feedDouble = [&feed](double value) { feed(std::hash<double>()(value)); };
    const auto feedCanvas = [&](const divezuz::CanvasOutputSettings& c) {
        feed(std::hash<int>()(c.width));
        feed(std::hash<int>()(c.height));
        feed(std::hash<int>()(c.fps));
        feed(std::hash<int>()(c.bitrateKbps));
        feed(static_cast<std::size_t>(c.rateControl));
        feedDouble(c.quality);
        feedDouble(c.keyframeSeconds);
        feed(c.bFrames);
    };
    feed(std::hash<divezuz::Uuid>()(p.id));
    feed(std::hash<std::string>()(p.name));
    feedCanvas(p.encoding.landscape);
    feedCanvas(p.encoding.vertical);
    feed(static_cast<std::size_t>(p.encoding.policy));
    feed(std::hash<int>()(p.encoding.audioKbps));
    feed(p.recordingEnabled);
    feed(p.destinations.size());
    for (const divezuz::Destination& destination : p.destinations)
        feed(std::hash<divezuz::Destination>()(destination));
    feed(std::hash<divezuz::RecordingSettings>()(p.recording));
    feedDouble(p.master.gainDB);
    feed(p.master.limiterEnabled);
    feedDouble(p.master.limiterCeilingDB);
    feedDouble(p.master.limiterReleaseMs);
    feedDouble(p.master.monitorGainDB);
    return seed;
}
