/*
 * Derives grouped values from a descriptor's flat stored members: a file reference, the audio
 * channel settings and the enabled filters. The results are separate objects, so changing one
 * leaves the descriptor as it was; a file reference goes back in through setFileRef.
 */
#include "VavirAzozuzOda/model/SourceDescriptor.h"

namespace divezuz {

// Members without a parameter here keep the initial values from the class, such as a gain of 0 and
// monitoring off.
SourceDescriptor::SourceDescriptor(Uuid id, std::string name, SourceKind kind,
                                   std::optional<std::string> colorHex, std::optional<std::string> path,
                                   std::optional<TextStyle> text, std::optional<std::string> deviceID,
                                   std::optional<bool> avSync)
    : id(id), name(std::move(name)), kind(kind), colorHex(std::move(colorHex)), path(std::move(path)),
      text(std::move(text)), deviceID(std::move(deviceID)), avSync(avSync) {}

std::optional<FileRef> SourceDescriptor::fileRef() const {
    if (!path) return std::nullopt;
    return FileRef{*path, bookmark};
}

void SourceDescriptor::setFileRef(const std::optional<FileRef>& ref) {
    if (!ref) {
        path.reset();
        bookmark.reset();
        return;
    }
    // Both members are overwritten together, so a new path is never left beside the previous
    // file's bookmark.
    path = ref->path;
    bookmark = ref->bookmark;
}

AudioChannelSettings SourceDescriptor::channelSettings() const {
    // Filled by position, so the order must match what AudioChannelSettings expects. The last
    // value is derived from the kind, not from a stored member.
    return {gainDB, muted, syncOffsetMs, balance, monitoring, tracks, push, isGlobalAudio(kind)};
}

std::vector<FilterSpec> SourceDescriptor::activeFilters() const {
    std::vector<FilterSpec> active;
    if (!filters) return active;
    for (const auto& filter : *filters)
        if (filter.enabled) active.push_back(filter);
    return active;
}

} // namespace divezuz
