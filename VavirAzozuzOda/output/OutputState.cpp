#include "VavirAzozuzOda/output/OutputState.h"

#include <array>
#include <fmt/format.h>

namespace divezuz {

namespace {
struct StateRow {
    OutputState::Kind kind;
    std::string_view key, label;
};
constexpr std::array<StateRow, 8> stateRows = {{
    {OutputState::Kind::idle, "idle", "Ready"},
    {OutputState::Kind::connecting, "connecting", "Connecting"},
    {OutputState::Kind::live, "live", "LIVE"},
    {OutputState::Kind::congested, "congested", "Slow link"},
    {OutputState::Kind::stalled, "stalled", "Stalled"},
    {OutputState::Kind::reconnecting, "reconnecting", "Retry"},
    {OutputState::Kind::failed, "failed", "Failed"},
    {OutputState::Kind::stopped, "stopped", "Stopped"},
}};
const StateRow& stateRow(OutputState::Kind kind) {
    return stateRows[static_cast<std::size_t>(kind)];
}
} // namespace

std::string_view toString(OutputState::Kind kind) {
    return stateRow(kind).key;
}

std::optional<OutputState::Kind> outputStateKindFromString(std::string_view text) {
    for (const auto& r : stateRows)
        if (r.key == text) return r.kind;
    return std::nullopt;
}

OutputState OutputState::reconnecting(int attempt, double inSeconds) {
    OutputState s(Kind::reconnecting);
    s.attempt_ = attempt;
    s.inSeconds_ = inSeconds;
    return s;
}

OutputState OutputState::failed(std::string message) {
    OutputState s(Kind::failed);
    s.message_ = std::move(message);
    return s;
}

std::string OutputState::label() const {
    if (kind_ == Kind::reconnecting) return fmt::format("Retry {}", attempt_);
    return std::string(stateRow(kind_).label);
}

std::string_view OutputState::key() const {
    return stateRow(kind_).key;
}

bool OutputState::operator==(const OutputState& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
    case Kind::reconnecting:
        return attempt_ == other.attempt_ && inSeconds_ == other.inSeconds_;
    case Kind::failed:
        return message_ == other.message_;
    default:
        return true;
    }
}

} // namespace divezuz
