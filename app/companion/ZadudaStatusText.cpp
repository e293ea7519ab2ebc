/*
 * Turns a phone source's statistics into a line of text and a warning flag, with the lookup in the
 * engine kept apart from the wording.
 */
#include "app/companion/ZadudaStatusText.h"

#include "app/model/AppModel.h"

#include "VavirAzozuzOda/engine/MediaEngine.h"

#include <fmt/format.h>

#include <cctype>

namespace divezuz::companion {

namespace {

// The cast to unsigned char is needed because toupper() is undefined for negative char values.
std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Codec and connection are optional and are added only when known.
std::string videoDescription(const ZadudaSource::Stats& stats) {
    std::string text = fmt::format("{}×{} ", stats.width, stats.height);
    if (stats.codec) text += upper(*stats.codec);
    if (stats.connection) text += " · " + *stats.connection;
    return text;
}

} // namespace

std::string zadudaStatusText(const std::optional<ZadudaSource::Stats>& stats) {
    using Kind = ZadudaSource::State::Kind;
    if (!stats) return "Not connected";
    const ZadudaSource::State& state = stats->state;
    switch (state.kind) {
    case Kind::idle:
    case Kind::stopped:
        return "Not connected";
    case Kind::connecting:
        return "Connecting…";
    case Kind::waitingToReconnect:
        // Rounds to whole seconds: 2.6 is shown as 3.
        return fmt::format("Reconnecting in {:.0f} s (try {})", state.inSeconds, state.attempt);
    case Kind::connected:
        return stats->framesDecoded < 1 ? "Connected, waiting for video…" : videoDescription(*stats);
    }
    // Reached only by a kind that no case names.
    return "Not connected";
}

bool zadudaStatusWarns(const std::optional<ZadudaSource::Stats>& stats) {
    return !stats || stats->state.kind != ZadudaSource::State::Kind::connected;
}

std::optional<ZadudaSource::Stats> zadudaStats(AppModel& model, const Uuid& source) {
    // The cast gives null for a null pointer as well as for another kind of source.
    auto phone = std::dynamic_pointer_cast<ZadudaSource>(model.engine().videoSource(source));
    if (!phone) return std::nullopt;
    return phone->stats();
}

ZadudaStatus zadudaStatus(AppModel& model, const Uuid& source) {
    // Text and flag come from one reading, so they cannot disagree.
    const auto stats = zadudaStats(model, source);
    return {zadudaStatusText(stats), zadudaStatusWarns(stats)};
}

} // namespace divezuz::companion
