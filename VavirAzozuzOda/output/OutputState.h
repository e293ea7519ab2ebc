#pragma once
/// The state of one destination's RTMP output, as views, statistics and the usage log see it.

#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

class OutputState {
public:
    enum class Kind { idle, connecting, live, congested, stalled, reconnecting, failed, stopped };

    OutputState() = default;
    static OutputState idle() { return OutputState(Kind::idle); }
    static OutputState connecting() { return OutputState(Kind::connecting); }
    static OutputState live() { return OutputState(Kind::live); }
    static OutputState congested() { return OutputState(Kind::congested); }
    static OutputState stalled() { return OutputState(Kind::stalled); }
    /// `attempt` counts from 1; `inSeconds` is the delay before it.
    static OutputState reconnecting(int attempt, double inSeconds);
    static OutputState failed(std::string message);
    static OutputState stopped() { return OutputState(Kind::stopped); }

    Kind kind() const { return kind_; }
    int attempt() const { return attempt_; }
    double inSeconds() const { return inSeconds_; }
    const std::string& message() const { return message_; }

    /// The short text a state pill shows ("LIVE", "Retry 3").
    std::string label() const;
    /// The case name, a stable machine-readable word.
    std::string_view key() const;
    /// Being published: live or congested.
    bool isOnAir() const { return kind_ == Kind::live || kind_ == Kind::congested; }

    /// Compares the case and, for cases with values, those values.
    bool operator==(const OutputState& other) const;

private:
    explicit OutputState(Kind kind) : kind_(kind) {}

    Kind kind_ = Kind::idle;
    int attempt_ = 0;
    double inSeconds_ = 0;
    std::string message_;
};

std::string_view toString(OutputState::Kind kind);
std::optional<OutputState::Kind> outputStateKindFromString(std::string_view text);

} // namespace divezuz
