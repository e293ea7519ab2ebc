/*
 * Converts the broadcast enums to and from the strings YouTube uses. Each enum has one table that
 * both directions read, so the two can't drift apart; the public overloads only choose the table
 * for the templates lookUp and rawValue.
 */
#include "VavirAzozuzOda/services/YouTubeResources.h"

#include <array>
#include <utility>

namespace divezuz {

namespace {

// The match is exact and case-sensitive: "ultraLow" is found, "ultralow" gives nullopt.
template <typename E, std::size_t N>
std::optional<E> lookUp(std::string_view text, const std::array<std::pair<E, std::string_view>, N>& table) {
    for (const auto& [value, raw] : table)
        if (raw == text) return value;
    return std::nullopt;
}

// A value without a row gives an empty string, which the client would send on as it is. A new
// enumerator therefore needs a row and a larger array size.
template <typename E, std::size_t N>
std::string_view rawValue(E value, const std::array<std::pair<E, std::string_view>, N>& table) {
    for (const auto& [v, raw] : table)
        if (v == value) return raw;
    return {};
}

// The enumerators for "public" and "private" have longer names because those words are C++
// keywords; only the strings here reach the service.
constexpr std::array<std::pair<BroadcastPrivacy, std::string_view>, 3> privacyNames{
    {{BroadcastPrivacy::publicBroadcast, "public"},
     {BroadcastPrivacy::unlisted, "unlisted"},
     {BroadcastPrivacy::privateBroadcast, "private"}}};
constexpr std::array<std::pair<BroadcastLatency, std::string_view>, 3> latencyNames{
    {{BroadcastLatency::normal, "normal"},
     {BroadcastLatency::low, "low"},
     {BroadcastLatency::ultraLow, "ultraLow"}}};
constexpr std::array<std::pair<BroadcastTransition, std::string_view>, 3> transitionNames{
    {{BroadcastTransition::testing, "testing"},
     {BroadcastTransition::live, "live"},
     {BroadcastTransition::complete, "complete"}}};
constexpr std::array<std::pair<BroadcastListStatus, std::string_view>, 4> listStatusNames{
    {{BroadcastListStatus::active, "active"},
     {BroadcastListStatus::upcoming, "upcoming"},
     {BroadcastListStatus::completed, "completed"},
     {BroadcastListStatus::all, "all"}}};

} // namespace

std::string_view toString(BroadcastPrivacy v) {
    return rawValue(v, privacyNames);
}
std::string_view toString(BroadcastLatency v) {
    return rawValue(v, latencyNames);
}
std::string_view toString(BroadcastTransition v) {
    return rawValue(v, transitionNames);
}
std::string_view toString(BroadcastListStatus v) {
    return rawValue(v, listStatusNames);
}
std::optional<BroadcastPrivacy> fromString(std::string_view t, BroadcastPrivacy*) {
    return lookUp(t, privacyNames);
}
std::optional<BroadcastLatency> fromString(std::string_view t, BroadcastLatency*) {
    return lookUp(t, latencyNames);
}
std::optional<BroadcastTransition> fromString(std::string_view t, BroadcastTransition*) {
    return lookUp(t, transitionNames);
}
std::optional<BroadcastListStatus> fromString(std::string_view t, BroadcastListStatus*) {
    return lookUp(t, listStatusNames);
}

} // namespace divezuz
