#include "app/model/GoLiveChecklist.h"

#include "app/model/DestinationHints.h"

#include <fmt/format.h>

#include <algorithm>

namespace divezuz {
namespace {

using Level = ChecklistItem::Level;

constexpr std::string_view missingKey = "Stream key is missing";
constexpr std::string_view keyringLocked = "The keyring is locked";

std::string joinedProblems(const std::vector<std::string>& problems) {
    std::string out;
    for (const auto& p : problems)
        out += (out.empty() ? "" : " \u00B7 ") + p;
    return out;
}

} // namespace

std::vector<ChecklistItem> goLiveChecklist(const ChecklistInput& in) {
    std::vector<ChecklistItem> items;
    const char* lower = in.orientation == CanvasID::landscape ? "landscape" : "portrait";
    const char* other = in.orientation == CanvasID::landscape ? "Portrait" : "Landscape";

    if (!in.updateOk)
        items.push_back({"update", "Update required",
                         "This version of Divezuz is no longer supported. Update Divezuz to go live again.",
                         Level::block});

    std::vector<const Destination*> enabled;
    for (const auto& d : in.destinations)
        if (d.enabled) enabled.push_back(&d);

    if (!enabled.empty()) {
        bool anyAccepts = false;
        for (const auto* d : enabled) {
            if (d->spec().accepts(in.orientation)) {
                anyAccepts = true;
                continue;
            }
            items.push_back({"o-" + d->id.uuidString(), fmt::format("{} stays off in {}", d->name, lower),
                             fmt::format("{}. Switch to {} to stream to it.",
                                         orientationSupport(*d, in.orientation).reason, other),
                             Level::warn});
        }
        if (!anyAccepts && !in.recordingEnabled)
            items.push_back({"o-none", fmt::format("No platform takes {}", lower),
                             fmt::format("Switch to {}, or add a platform that accepts it.", other),
                             Level::block});
        for (const auto* d : enabled) {
            if (!d->spec().accepts(in.orientation)) continue;
            auto key = in.key ? in.key(d->id) : std::nullopt;
            auto problems = d->problems(key);
            const std::string id = d->id.uuidString();
            // A key a locked keyring keeps back is most likely in it: no key to add, a keyring to unlock;
            // while its prompt is up, the answer to wait for.
            const bool waiting = !key && in.keysWaiting;
            const bool lockedAway = !key && in.keysLocked && !waiting;
            if (waiting || lockedAway)
                std::ranges::replace(problems, std::string(missingKey),
                                     std::string(waiting ? waitingForKeyringText : keyringLocked));
            if (!problems.empty()) {
                items.push_back(
                    {"d-" + id, d->name, joinedProblems(problems), Level::block,
                     lockedAway ? ChecklistItem::Action::unlockKeyring : ChecklistItem::Action::none});
            } else if (!d->spec().sessionKeys ||
                       (d->keyUpdatedAt && in.now.timeIntervalSince(*d->keyUpdatedAt) <= 21600)) {
                items.push_back({"d-" + id, d->name, "Key and server set", Level::ok});
            } else {
                items.push_back({"k-" + id, d->name + ": fresh key needed?",
                                 d->spec().displayName +
                                     " issues a new key every session. Paste the key from this session.",
                                 Level::warn});
            }
        }
        const double needed = in.neededMbps;
        if (!in.lastSpeedTest || !(in.lastSpeedTest->mbps > 0)) {
            items.push_back({"up", fmt::format("Upload not measured ({:.1f} Mb/s needed)", needed),
                             "Run the 8-second upload test", Level::warn});
        } else if (double measured = in.lastSpeedTest->mbps; measured >= needed * 1.5) {
            // Needed first, and each figure named: "4 of 6 Mb/s needed" would read as a shortfall.
            items.push_back(
                {"up", fmt::format("Upload: {:.0f} Mb/s needed, {:.0f} Mb/s measured", needed, measured),
                 "Enough headroom", Level::ok});
        } else if (measured >= needed * 1.15) {
            items.push_back({"up", fmt::format("Upload is tight ({:.1f} Mb/s needed)", needed),
                             "Consider lower bitrates", Level::warn});
        } else {
            items.push_back({"up", fmt::format("Upload too slow for {:.1f} Mb/s", needed),
                             "Lower bitrates or disable a destination", Level::warn});
        }
    } else if (!in.recordingEnabled) {
        items.push_back(
            {"dest", "No destination enabled", "Add a destination or turn on recording.", Level::block});
    }

    if (in.cellular && enabled.size() >= 3)
        items.push_back(
            {"cell", fmt::format("On cellular with {} destinations", enabled.size()),
             fmt::format("Mobile uplinks vary; {:.0f} Mb/s is a lot. Two destinations is the safe default "
                         "\u2014 this is a warning, not a block.",
                         in.neededMbps),
             Level::warn});
    if (in.thermal == ThermalLevel::serious || in.thermal == ThermalLevel::critical)
        items.push_back({"thermal", fmt::format("Computer is hot ({})", label(in.thermal)),
                         "Expect frame drops; consider 30 fps.", Level::warn});
    if (in.lowPower) items.push_back({"power", "Power saver is on", "Encoding may throttle.", Level::warn});
    if ((in.recordingEnabled || in.recording) && in.recordingMinutesLeft && *in.recordingMinutesLeft < 60)
        items.push_back(
            {"disk", fmt::format("Recording disk: about {:.0f} min left", *in.recordingMinutesLeft),
             "Divezuz stops the recording cleanly before the disk is full. Free space or choose another "
             "folder.",
             Level::warn});

    auto has = [&](Platform p) {
        return std::ranges::any_of(enabled, [&](const Destination* d) { return d->platform == p; });
    };
    if (has(Platform::twitch) && enabled.size() >= 2)
        items.push_back({"twitch", "Twitch simulcast rules",
                         "Don't show other platforms' chat on the Twitch picture; keep Twitch quality equal.",
                         Level::warn});
    if (has(Platform::kick) && (has(Platform::youtube) || has(Platform::twitch) || has(Platform::facebook)))
        items.push_back(
            {"kick", "Kick Partners: turn on Voredozivuving",
             "Type /multi on in chat when also live on YouTube or Twitch (halves payout for this session).",
             Level::warn});
    if (has(Platform::youtubeVertical))
        items.push_back(
            {"ytv", "YouTube vertical",
             "The dual-stream vertical key must be set up in Live Control Room before going live.",
             Level::warn});
    if (has(Platform::instagram))
        items.push_back({"ig", "Instagram",
                         "4-hour limit. End the live in Live Producer before pressing Stop.", Level::warn});
    return items;
}

} // namespace divezuz
