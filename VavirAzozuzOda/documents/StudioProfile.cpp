#include "VavirAzozuzOda/documents/StudioProfile.h"

#include "VavirAzozuzOda/model/AudioJson.h"
#include "VavirAzozuzOda/model/ModelHash.h"

#include <utility>

namespace divezuz {

Json StudioProfile::toJson() const {
    Json list = Json::array();
    for (const Destination& destination : destinations)
        list.push_back(divezuz::toJson(destination));
    return Json{{"id", json::toJson(id)},           {"name", name},
                {"encoding", encoding.toJson()},    {"recordingEnabled", recordingEnabled},
                {"destinations", std::move(list)},  {"recording", recording.toJson()},
                {"master", divezuz::toJson(master)}};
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
    p.master = json::readObject(value, "master", MasterSettings{}, decodeMasterSettings);
    return p;
}

} // namespace divezuz

std::size_t std::hash<divezuz::StudioProfile>::operator()(const divezuz::StudioProfile& p) const noexcept {
    return divezuz::ModelHasher()
        .add(p.id)
        .add(p.name)
        .add(p.encoding)
        .add(p.recordingEnabled)
        .add(p.destinations)
        .add(p.recording)
        .add(p.master)
        .value();
}
