#include "VavirAzozuzOda/documents/LibraryEntry.h"

namespace divezuz {

Json toJson(const LibraryEntry& entry) {
    return Json{
        {"id", json::toJson(entry.id)}, {"name", entry.name}, {"modified", json::toJson(entry.modified)}};
}

std::optional<LibraryEntry> libraryEntryFromJson(const Json& value) {
    auto id = json::readOptionalUuid(value, "id");
    if (!id) return std::nullopt;
    return LibraryEntry{*id, json::readString(value, "name", "Untitled"),
                        json::readDate(value, "modified", Date{})};
}

std::string_view LibraryIndexFile::listMember(std::string_view listKey) {
    return listKey == "profiles" ? "profiles" : "collections";
}

Json LibraryIndexFile::toJson(std::string_view listKey) const {
    Json list = Json::array();
    for (const LibraryEntry& entry : entries.value_or(std::vector<LibraryEntry>{}))
        list.push_back(divezuz::toJson(entry));
    Json out = Json::object();
    out["version"] = 1;
    out[std::string(listMember(listKey))] = std::move(list);
    json::setOptional(out, "activeID", activeID);
    return out;
}

std::optional<LibraryIndexFile> LibraryIndexFile::fromJson(const Json& value, std::string_view listKey) {
    if (!value.is_object()) return std::nullopt;
    LibraryIndexFile index;
    index.version = json::readInt(value, "version", 1);
    if (json::member(value, listMember(listKey)) || value.contains(std::string(listMember(listKey))))
        index.entries = json::readLossyArray(value, listMember(listKey), libraryEntryFromJson);
    index.activeID = json::readOptionalUuid(value, "activeID");
    return index;
}

} // namespace divezuz
