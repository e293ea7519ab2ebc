#include "app/live/LiveRules.h"

#include "VavirAzozuzOda/model/ElapsedTime.h"
#include "rtmp/RTMPEndpoint.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace divezuz::live {

std::string_view orientationWord(CanvasID canvas) {
    return canvas == CanvasID::vertical ? "Portrait" : "Landscape";
}

std::string_view orientationLower(CanvasID canvas) {
    return canvas == CanvasID::vertical ? "portrait" : "landscape";
}

std::vector<std::size_t> rowOrder(const std::vector<Destination>& destinations, CanvasID orientation) {
    auto group = [&](const Destination& d) {
        if (!d.enabled) {
            return 2;
        }
        return d.spec().accepts(orientation) ? 0 : 1;
    };
    std::vector<std::size_t> order(destinations.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::ranges::stable_sort(order, {}, [&](std::size_t i) { return group(destinations[i]); });
    return order;
}

std::vector<std::size_t> keptRowOrder(const std::vector<Destination>& destinations, CanvasID orientation,
                                      const std::vector<Uuid>& shown) {
    if (shown.size() != destinations.size()) return rowOrder(destinations, orientation);
    std::vector<std::size_t> order;
    order.reserve(shown.size());
    for (const Uuid& id : shown) {
        auto found = std::ranges::find(destinations, id, &Destination::id);
        if (found == destinations.end()) return rowOrder(destinations, orientation);
        const auto index = static_cast<std::size_t>(found - destinations.begin());
        if (std::ranges::find(order, index) != order.end()) return rowOrder(destinations, orientation);
        order.push_back(index);
    }
    return order;
}

int eligibleCount(const std::vector<Destination>& destinations, CanvasID orientation) {
    return static_cast<int>(std::ranges::count_if(
        destinations, [&](const Destination& d) { return d.enabled && d.spec().accepts(orientation); }));
}

std::optional<std::string> onCount(const std::vector<Destination>& destinations, CanvasID orientation) {
    if (destinations.empty()) {
        return std::nullopt;
    }
    return fmt::format("{} of {} on", eligibleCount(destinations, orientation), destinations.size());
}

bool isLiveView(const std::optional<OutputStats>& stats, bool live, bool fakeLive) {
    return stats && (live || fakeLive) && stats->state.kind() != OutputState::Kind::idle;
}

RowStatus rowStatus(const RowSituation& s) {
    RowStatus status;
    status.controlsEnabled = !s.live;
    std::string lowerWord(orientationLower(s.orientation));
    std::string spoken;
    if (s.liveState) {
        status.kind = RowStatus::Kind::liveView;
        status.actionsMenu = s.live && s.enabled;
        status.useSwitch = false;
        spoken = s.liveState->label();
    } else if (!s.enabled) {
        status.kind = RowStatus::Kind::notUsed;
        spoken = "not used";
    } else if (!s.accepts) {
        status.kind = RowStatus::Kind::offForOrientation;
        status.text = "Off for " + lowerWord;
        spoken = "off in " + lowerWord;
    } else if (s.step == Destination::SetupStep::ready) {
        status.kind = RowStatus::Kind::ready;
        status.text = "Ready";
        spoken = "ready";
    } else if (s.step == Destination::SetupStep::addKey && s.keysWaiting) {
        // Neither missing nor locked away yet: the answer to the prompt decides.
        status.kind = RowStatus::Kind::waiting;
        status.text = std::string(waitingForKeyringText);
        spoken = "waiting for the keyring to be unlocked";
    } else if (s.step == Destination::SetupStep::addKey && s.keysLocked) {
        // The key is most likely in the keyring: no key to add, a keyring to unlock.
        status.kind = RowStatus::Kind::step;
        status.text = std::string(unlockKeyringTitle);
        spoken = "the keyring is locked";
    } else {
        status.kind = RowStatus::Kind::step;
        status.text = std::string(actionTitle(s.step));
        spoken = status.text;
        std::ranges::transform(spoken, spoken.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    status.accessibleName = s.name + ": " + spoken;
    return status;
}

std::string_view liveMenuAction(const OutputState& state) {
    return state.kind() == OutputState::Kind::stopped ? "Start again" : "Stop this destination";
}

std::string_view fitWord(OrientationFit fit) {
    switch (fit) {
    case OrientationFit::recommended:
        return "Recommended";
    case OrientationFit::supported:
        return "Supported";
    case OrientationFit::unsupported:
        return "Not supported";
    }
    return "Supported";
}

std::string fitTooltip(const OrientationSupport& support, CanvasID canvas) {
    return fmt::format("{} for {}: {}", fitWord(support.fit), orientationLower(canvas), support.reason);
}

LiveLineLook liveLineLook(const OutputStats& stats) {
    LiveLineLook look;
    if (stats.isWaitingForVideo()) {
        // Nothing goes out before the first video key frame: no rate to show, and none to be proud of.
        look.text = "Waiting for video";
        look.waiting = true;
        return look;
    }
    look.sentKbps = stats.bitrate10sKbps > 0 ? stats.bitrate10sKbps : stats.bitrateKbps;
    if (stats.limitKbps && *stats.limitKbps >= 1 && *stats.limitKbps <= 49'999) {
        look.capKbps = *stats.limitKbps;
        look.text = fmt::format("{:.1f} of {:.1f} Mb/s", look.sentKbps / 1000, *look.capKbps / 1000);
    } else {
        look.text = fmt::format("{:.1f} Mb/s", look.sentKbps / 1000);
    }
    if (stats.droppedFrames >= 1) {
        look.dropped = fmt::format("{:.1f}% dropped", stats.droppedPercent);
    }
    return look;
}

namespace {

/// `text`, and for a certificate failure at an untrusted address on this computer, the way out.
std::string withTestServerTrust(std::string text, bool untrustedLoopback) {
    if (untrustedLoopback && text.find("certificate") != std::string::npos)
        text += ". The local test servers' certificate is trusted once Settings ▸ Advanced ▸ Show "
                "developer tools ▸ Add Test Destinations has found them.";
    return text;
}

} // namespace

std::optional<std::string> failureText(const OutputStats& stats, bool untrustedLoopback) {
    if (!stats.lastError || stats.lastError->empty() || stats.state.isOnAir()) return std::nullopt;
    return withTestServerTrust(*stats.lastError, untrustedLoopback);
}

bool isLoopbackServer(const std::string& serverURL) {
    const auto endpoint = RTMPEndpoint::parse(serverURL, "probe");
    if (!endpoint) return false;
    const std::string& host = endpoint->host;
    return host == "localhost" || host == "::1" || host == "[::1]" || host.starts_with("127.");
}

bool untrustedLoopbackServer(const std::string& serverURL, const Settings& settings) {
    return isLoopbackServer(serverURL) && !(settings.rehearsalEnabled && settings.rehearsalCertificate);
}

BitrateFill bitrateFill(double sentKbps, double capKbps) {
    double fraction = capKbps > 0 ? std::clamp(sentKbps / capKbps, 0.0, 1.0) : 0.0;
    return {fraction, fraction > 0.98};
}

GoLiveLook goLiveLook(const GoLiveInput& in) {
    GoLiveLook look;
    if (in.live || in.fakeLive) {
        look.stopMode = true;
        look.label = "End Stream";
        look.tooltip = fmt::format("Stop every destination ({})", stopAllKeys);
        return look;
    }
    look.label = fmt::format("Go Live in {}", orientationWord(in.orientation));
    look.enabled = (in.eligible > 0 || in.recordingEnabled) && in.updateOk;
    if (!in.updateOk) {
        look.tooltip = "Update Divezuz to go live again";
    } else if (in.eligible > 0) {
        look.tooltip = fmt::format("Start streaming to {} destination{} ({})", in.eligible,
                                   in.eligible == 1 ? "" : "s", goLiveKeys);
    } else {
        look.tooltip = fmt::format("Add a platform that takes {} first", orientationLower(in.orientation));
    }
    return look;
}

bool checklistBlocks(const std::vector<ChecklistItem>& items) {
    return std::ranges::any_of(items,
                               [](const ChecklistItem& i) { return i.level == ChecklistItem::Level::block; });
}

ChecklistCounts checklistCounts(const std::vector<Destination>& destinations,
                                const std::function<std::optional<std::string>(const Uuid&)>& key,
                                CanvasID orientation) {
    ChecklistCounts counts;
    for (const Destination& d : destinations) {
        if (!d.enabled || !d.spec().accepts(orientation)) {
            continue;
        }
        ++counts.accepted;
        if (d.problems(key ? key(d.id) : std::nullopt).empty()) {
            ++counts.ready;
        }
    }
    return counts;
}

std::string checklistGoLiveTitle(const ChecklistCounts& counts) {
    if (counts.ready == counts.accepted) {
        return "Go Live";
    }
    return fmt::format("Go Live ({} of {})", counts.ready, counts.accepted);
}

bool checklistGoLiveEnabled(bool hasBlock, int ready, bool recordingEnabled) {
    return !(hasBlock && ready == 0 && !recordingEnabled);
}

RecordButtonLook recordButtonLook(bool recording) {
    if (recording) {
        return {"Stop recording", fmt::format("Finish the file ({})", recordKeys)};
    }
    return {"Record now", fmt::format("Record without going live ({})", recordKeys)};
}

std::string formatMinutesLeft(double minutes) {
    if (!std::isfinite(minutes)) {
        return "\u2014";
    }
    if (minutes < 120) {
        return fmt::format("{:.0f} min", minutes);
    }
    return fmt::format("{:.0f} h", minutes / 60);
}

std::optional<Notice> notice(const NoticeInput& in) {
    if (in.toast) {
        return Notice{Notice::Kind::toast, *in.toast};
    }
    if (in.disk.kind == DiskStatus::Kind::warn) {
        return Notice{Notice::Kind::disk,
                      fmt::format("Disk: {} of recording left", formatMinutesLeft(in.disk.minutesLeft))};
    }
    if (in.pace) {
        return Notice{Notice::Kind::pace, *in.pace};
    }
    if (in.eligible > 0 && !in.live && !in.fakeLive) {
        std::string suffix = in.measuredMbps ? fmt::format(" \u00B7 you have {:.0f}", *in.measuredMbps) : "";
        return Notice{Notice::Kind::upload,
                      fmt::format("Needs {:.1f} Mb/s of upload{}", in.neededMbps, suffix)};
    }
    return std::nullopt;
}

namespace {

std::optional<KeyFields> pasteOnce(std::string_view text, const KeyFields& fields, Platform platform) {
    auto parts = RTMPEndpoint::splitPastedURL(text);
    if (!parts) {
        return std::nullopt;
    }
    if (text == fields.serverURL && !(platform == Platform::custom && !fields.key.empty())) {
        return KeyFields{parts->server, parts->key};
    }
    if (text == fields.key) {
        return KeyFields{parts->server, parts->key};
    }
    return std::nullopt;
}

} // namespace

KeyFields applyPaste(std::string_view text, KeyFields fields, Platform platform) {
    auto next = pasteOnce(text, fields, platform);
    // Each split changes both fields, and each change is looked at again; a URL has few segments, so
    // the chain is short, but it is bounded all the same.
    for (int round = 0; next && round < 16; ++round) {
        fields = *next;
        next = pasteOnce(fields.serverURL, fields, platform);
        if (!next) {
            next = pasteOnce(fields.key, fields, platform);
        }
    }
    return fields;
}

std::optional<EditorField> focusFor(Destination::SetupStep step) {
    switch (step) {
    case Destination::SetupStep::addKey:
    case Destination::SetupStep::freshKey:
        return EditorField::key;
    case Destination::SetupStep::addServer:
    case Destination::SetupStep::useSecureURL:
        return EditorField::server;
    case Destination::SetupStep::ready:
        return std::nullopt;
    }
    return std::nullopt;
}

std::string testResultText(const std::string& host, const IngestProbeResult& result, bool secure,
                           bool untrustedLoopback) {
    if (!result.ms) {
        return withTestServerTrust(
            fmt::format("Could not reach {}: {}", host, result.error.value_or("unknown error")),
            untrustedLoopback);
    }
    return fmt::format("Reached {} in {:.0f} ms ({}). The key is only checked when you go live.", host,
                       *result.ms, secure ? "TLS" : "TCP");
}

ProblemRow problemRow(const std::string& problem) {
    if (problem == "Stream key is missing") {
        return {"Next: paste the stream key above", true};
    }
    if (problem == "Server URL is missing") {
        return {"Next: paste the server URL above", true};
    }
    return {problem, false};
}

std::string audioTrackTitle(int track) {
    return track == 1 ? std::string("Track 1 (program mix)") : fmt::format("Track {}", track);
}

std::string audioBitrateTitle(int kbps, int defaultKbps) {
    return kbps == 0 ? fmt::format("Default ({} kb/s)", defaultKbps) : fmt::format("AAC {} kb/s", kbps);
}

bool isOpenableLink(std::string_view url) {
    constexpr std::string_view https = "https://";
    if (url.size() <= https.size()) {
        return false;
    }
    return std::ranges::equal(url.substr(0, https.size()), https, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

std::string summaryTitle(double duration, bool recordingOnly) {
    return (recordingOnly ? "Recording ended \u00B7 " : "Stream ended \u00B7 ") + formatElapsed(duration);
}

std::string summaryAverage(std::int64_t bytesSent, double seconds) {
    const double kbps = seconds > 0 ? static_cast<double>(bytesSent) * 8 / 1000 / seconds : 0.0;
    return fmt::format("{:.1f} Mb/s", kbps / 1000);
}

std::string summaryDropped(int frames, double percent) {
    return fmt::format("{} ({:.1f}%)", frames, percent);
}

std::string summarySkipped(int skipped, int encoded, const std::string& label) {
    const std::string lead = label.empty() ? "Skipped before sending" : label + ": skipped before sending";
    if (skipped <= 0) return lead + ": none";
    const int offered = skipped + std::max(encoded, 0);
    return fmt::format("{}: {} of {} frames ({:.1f}%), never seen by viewers", lead, skipped, offered,
                       100.0 * skipped / offered);
}

} // namespace divezuz::live
