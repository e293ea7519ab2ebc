#pragma once
/// Everything persisted about one source: identity, name, kind, per-kind settings, audio channel
/// settings and the video and audio filter lists.

#include "VavirAzozuzOda/model/AudioChannelSettings.h"
#include "VavirAzozuzOda/model/AudioFilterSpec.h"
#include "VavirAzozuzOda/model/BrowserSettings.h"
#include "VavirAzozuzOda/model/FileRef.h"
#include "VavirAzozuzOda/model/FilterSpec.h"
#include "VavirAzozuzOda/model/SlideshowSettings.h"
#include "VavirAzozuzOda/model/SourceKind.h"
#include "VavirAzozuzOda/model/TextStyle.h"
#include "VavirAzozuzOda/model/ToneSettings.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

struct SourceDescriptor {
    Uuid id;
    std::string name;
    SourceKind kind = SourceKind::testPattern;
    /// Colour of a colour source, for example "#FF00FF".
    std::optional<std::string> colorHex;
    /// File of an image or media-file source.
    std::optional<std::string> path;
    /// Preferred over `path` when present.
    std::optional<Bytes> bookmark;
    std::optional<TextStyle> text;
    /// Capture device of a camera or microphone; the phone's service name for the companion camera.
    std::optional<std::string> deviceID;
    /// The application whose sound an application-audio source captures.
    std::optional<std::string> bundleID;
    std::optional<bool> avSync;
    std::optional<bool> stress;
    std::optional<bool> loop;
    /// Absent counts as true for windows and applications, false for screens.
    std::optional<bool> captureAudio;
    double gainDB = 0;
    bool muted = false;
    double syncOffsetMs = 0;
    /// Never an empty list: reading turns an empty list into absent.
    std::optional<std::vector<FilterSpec>> filters;
    /// Native size of a colour source; absent means 1920 × 1080.
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    /// The scene a scene or group source shows.
    std::optional<Uuid> sceneID;
    std::optional<SlideshowSettings> slideshow;
    std::optional<BrowserSettings> browser;
    double balance = 0;
    MonitoringMode monitoring = MonitoringMode::off;
    TrackMask tracks = TrackMask::all();
    PushToSettings push;
    std::optional<std::vector<AudioFilterSpec>> audioFilters;
    std::optional<ToneSettings> tone;

    SourceDescriptor() = default;
    SourceDescriptor(Uuid id, std::string name, SourceKind kind,
                     std::optional<std::string> colorHex = std::nullopt,
                     std::optional<std::string> path = std::nullopt,
                     std::optional<TextStyle> text = std::nullopt,
                     std::optional<std::string> deviceID = std::nullopt,
                     std::optional<bool> avSync = std::nullopt);

    /// `path` with its bookmark; none without a path, even when a bookmark is stored.
    std::optional<FileRef> fileRef() const;
    /// Sets both `path` and `bookmark`; no value clears both.
    void setFileRef(const std::optional<FileRef>& ref);
    AudioChannelSettings channelSettings() const;
    /// The enabled video filters, in stored order.
    std::vector<FilterSpec> activeFilters() const;

    friend bool operator==(const SourceDescriptor&, const SourceDescriptor&) = default;
};

} // namespace divezuz
