#include "VavirAzozuzOda/documents/DocumentsJson.h"

#include "VavirAzozuzOda/destinations/DestinationsJson.h"
#include "VavirAzozuzOda/encoding/EncodingJson.h"
#include "VavirAzozuzOda/model/AudioJson.h"
#include "VavirAzozuzOda/model/ModelJson.h"
#include "VavirAzozuzOda/recording/RecordingJson.h"
#include "platform/foundation/JsonFields.h"

namespace divezuz {

namespace {
constexpr auto studioProfileFields = [](auto& io, auto& p) {
    io.field("id", p.id);
    io.field("name", p.name);
    io.field("encoding", p.encoding, decodeEncodingSettings);
    io.field("recordingEnabled", p.recordingEnabled);
    io.field("destinations", p.destinations, decodeDestination);
    io.field("recording", p.recording, decodeRecordingSettings);
    io.field("master", p.master, decodeMasterSettings);
};

constexpr auto envelopeFields = [](auto& io, auto& e) {
    io.required("format", e.format);
    io.required("version", e.version);
    io.required("profile", e.profile, decodeStudioProfile);
};

constexpr auto libraryEntryFields = [](auto& io, auto& entry) {
    io.required("id", entry.id);
    io.field("name", entry.name);
    io.field("modified", entry.modified);
};

auto libraryIndexFields(std::string_view listKey) {
    return [list = LibraryIndexFile::listMember(listKey)](auto& io, auto& index) {
        io.field("version", index.version);
        io.field(list, index.entries, decodeLibraryEntry);
        io.field("activeID", index.activeID);
    };
}

constexpr auto manifestFields = [](auto& io, auto& m) {
    io.field("format", m.format);
    io.field("version", m.version);
    io.field("name", m.name);
    io.required("collection", m.collection, decodeSceneCollection);
};

constexpr auto legacySettingsFields = [](auto& io, auto& s) {
    io.field("encoding", s.encoding, decodeEncodingSettings);
    io.field("recordingEnabled", s.recordingEnabled);
};
} // namespace

std::expected<StudioProfile, JsonError> decodeStudioProfile(const Json& value) {
    StudioProfile defaults;
    defaults.id = Uuid::random();
    defaults.name = std::string(StudioProfile::fallbackName);
    return json::readFields(value, studioProfileFields, json::Reading::lenient, std::move(defaults));
}
Json toJson(const StudioProfile& profile) {
    return json::writeFields(profile, studioProfileFields);
}

std::expected<ProfileEnvelope, JsonError> decodeProfileEnvelope(const Json& value) {
    return json::readFields<ProfileEnvelope>(value, envelopeFields, json::Reading::lenient);
}
Json toJson(const ProfileEnvelope& envelope) {
    return json::writeFields(envelope, envelopeFields);
}

std::expected<LibraryEntry, JsonError> decodeLibraryEntry(const Json& value) {
    LibraryEntry defaults;
    defaults.name = "Untitled";
    return json::readFields(value, libraryEntryFields, json::Reading::lenient, std::move(defaults));
}
Json toJson(const LibraryEntry& entry) {
    return json::writeFields(entry, libraryEntryFields);
}

std::expected<LibraryIndexFile, JsonError> decodeLibraryIndexFile(const Json& value,
                                                                  std::string_view listKey) {
    auto index =
        json::readFields<LibraryIndexFile>(value, libraryIndexFields(listKey), json::Reading::lenient);
    // A list member that is there but null or no list still says the library has a list: an empty one.
    if (index && !index->entries && value.contains(std::string(LibraryIndexFile::listMember(listKey))))
        index->entries.emplace();
    return index;
}
Json toJson(const LibraryIndexFile& index, std::string_view listKey) {
    LibraryIndexFile written = index;
    written.version = 1;
    if (!written.entries) written.entries.emplace();
    return json::writeFields(written, libraryIndexFields(listKey));
}

std::expected<SceneCollectionBundle::Manifest, JsonError> decodeBundleManifest(const Json& value) {
    return json::readFields<SceneCollectionBundle::Manifest>(value, manifestFields, json::Reading::lenient);
}
Json toJson(const SceneCollectionBundle::Manifest& manifest) {
    return json::writeFields(manifest, manifestFields);
}

std::expected<ProfileLibrary::LegacySettings, JsonError> decodeLegacySettings(const Json& value) {
    return json::readFields<ProfileLibrary::LegacySettings>(value, legacySettingsFields,
                                                            json::Reading::lenient);
}

} // namespace divezuz
