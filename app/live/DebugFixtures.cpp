/*
 * Makes up output statistics from a list of destinations, so that live views have varied states to
 * show without a stream. Identity, name and bitrate limit come from each destination, while the
 * measurements come from a fixed table used in rotation. The AppModel overload only supplies the
 * model's destinations and orientation.
 */
#include "app/live/DebugFixtures.h"

#include "app/model/AppModel.h"

#include <array>

namespace divezuz::live {

namespace {

struct FixtureRow {
    OutputState state;
    double kbps;
    double fps;
    double droppedPercent;
    double queueMs;
    double rttMs;
    int reconnects;
    std::optional<std::string> lastError;
};

const std::array<FixtureRow, 5>& fixtureRows() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::array<FixtureRow, 5> rows{{
        {OutputState::live(), 5470, 60, 0, 12, 42, 0, std::nullopt},
        {OutputState::live(), 6140, 60, 0, 20, 18, 0, std::nullopt},
        {OutputState::congested(), 3900, 52, 4.2, 820, 95, 0, std::nullopt},
        {OutputState::reconnecting(2, 2.0), 0, 0, 0, 0, 0, 2, std::nullopt},
        {OutputState::failed("Rejected by server (NetStream.Publish.BadName)"), 0, 0, 0, 0, 0, 0,
         std::string("Rejected by server (NetStream.Publish.BadName): key expired")},
    }};
    return rows;
}

} // namespace

std::vector<OutputStats> DebugFixtures::fakeOutputStats(const std::vector<Destination>& destinations,
                                                        CanvasID orientation) {
    std::vector<OutputStats> out;
    for (const Destination& d : destinations) {
        // Disabled destinations and those whose spec does not accept this orientation get no
        // entry, so the result can be shorter than the input.
        if (!d.enabled || !d.spec().accepts(orientation)) {
            continue;
        }
        // Indexed by entries produced so far, so a skipped destination uses up no row. The sixth
        // entry wraps round to the first row.
        const FixtureRow& row = fixtureRows()[out.size() % fixtureRows().size()];
        OutputStats stats(d.id.uuidString(), d.name, std::string(toString(d.platform)));
        stats.state = row.state;
        stats.bitrateKbps = row.kbps;
        // The ten-second average equals the momentary rate, as if the stream were perfectly
        // steady.
        stats.bitrate10sKbps = row.kbps;
        stats.fps = row.fps;
        stats.droppedPercent = row.droppedPercent;
        stats.queueMs = row.queueMs;
        stats.rttMs = row.rttMs;
        stats.reconnects = row.reconnects;
        stats.lastError = row.lastError;
        stats.limitKbps = d.spec().maxTotalKbps;
        // 3725 seconds is 1 hour, 2 minutes and 5 seconds, so hours, minutes and seconds are all
        // non-zero.
        stats.uptimeSeconds = 3725;
        // An hour into the stream: its first key frame went out long ago.
        stats.epochSeconds = 0.0;
        out.push_back(std::move(stats));
    }
    return out;
}

std::vector<OutputStats> DebugFixtures::fakeOutputStats(const AppModel& model) {
    return fakeOutputStats(model.destinations(), model.settings().orientation);
}

} // namespace divezuz::live
