/*
 * Turns release documents and build numbers into the decision whether an installed build may go
 * live. A document's text goes through outcome, whose result resolve merges with the cached
 * requirement; status then compares that requirement with the installed build. All number checks
 * rest on the same splitting and digit test, so text that is not a number ends as an empty result.
 * Nothing is stored here: the caller keeps the cached requirement and the time of the last
 * attempt.
 */
#include "VavirAzozuzOda/updates/ForcedUpdate.h"

#include "VavirAzozuzOda/updates/UpdatesJson.h"

#include "platform/foundation/Json.h"

#include <algorithm>

namespace divezuz {

namespace {

/// The text cut at every "."; empty pieces stay, so "", "1.", ".1" and "1..2" all hold one.
std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto dot = text.find('.');
        out.push_back(text.substr(0, dot));
        // With no dot left, the substr above has already taken the rest, so "1.2." ends with an
        // empty piece.
        if (dot == std::string_view::npos) return out;
        text.remove_prefix(dot + 1);
    }
}

// A piece passes only when every byte is an ASCII digit; then its user-perceived characters are exactly
// its bytes, so counting bytes counts characters (a combining mark or CR LF fails the digit test first).
bool isDigits(std::string_view piece, std::size_t maxLength) {
    return !piece.empty() && piece.size() <= maxLength &&
           std::ranges::all_of(piece, [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::optional<std::vector<std::uint64_t>> ForcedUpdate::buildComponents(std::string_view text) {
    const auto parts = pieces(text);
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> out;
    for (auto part : parts) {
        // Eighteen digits stay below 10^18, so the sum below cannot overflow 64 bits.
        if (!isDigits(part, 18)) return std::nullopt;
        std::uint64_t n = 0;
        for (char c : part)
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
        out.push_back(n);
    }
    return out;
}

bool ForcedUpdate::isDisplayVersion(std::string_view text) {
    const auto parts = pieces(text);
    return parts.size() <= 4 && std::ranges::all_of(parts, [](auto part) { return isDigits(part, 4); });
}

std::optional<bool> ForcedUpdate::isOlder(std::string_view installed, std::string_view required) {
    auto a = buildComponents(installed);
    auto b = buildComponents(required);
    if (!a || !b) return std::nullopt;
    const auto n = std::max(a->size(), b->size());
    // Equal lengths let the vectors compare piece by piece as numbers, so 1.9 is older than 1.10.
    a->resize(n, 0);
    b->resize(n, 0);
    return *a < *b;
}

ForcedUpdate::Status ForcedUpdate::status(const std::optional<std::string>& installedBuild,
                                          const std::optional<UpdateRequirement>& requirement, bool busy) {
    if (!requirement || !installedBuild) return {};
    // An empty result also differs from true, so a build that cannot be read never blocks going
    // live.
    if (isOlder(*installedBuild, requirement->minimumBuild) != true) return {};
    return {busy ? Status::Kind::deferred : Status::Kind::required, requirement};
}

ForcedUpdate::FetchOutcome ForcedUpdate::outcome(std::string_view releaseJSON) {
    auto document = json::parse(releaseJSON);
    if (!document || !document->is_object()) return FetchOutcome::failed();
    const Json* build = json::member(*document, "minimumBuild");
    if (!build) return FetchOutcome::fetched(std::nullopt);
    auto text = releaseBuildText(*build);
    // This counts as fetched, not failed, so resolve drops a cached requirement instead of keeping
    // it.
    if (!text) return FetchOutcome::fetched(std::nullopt);
    return FetchOutcome::fetched(
        UpdateRequirement::make(std::move(*text), json::readOptionalString(*document, "minimumVersion")));
}

std::optional<UpdateRequirement> ForcedUpdate::resolve(const FetchOutcome& outcome,
                                                       const std::optional<UpdateRequirement>& cached) {
    return outcome.kind == FetchOutcome::Kind::failed ? cached : outcome.requirement;
}

bool ForcedUpdate::shouldCheck(CheckReason reason, std::optional<Date> lastAttempt, Date now) {
    if (reason != CheckReason::becameActive || !lastAttempt) return true;
    // With the last attempt at 1000 s, 2799 is too early and 2800 passes. A clock set back gives a
    // negative span, which stays below the limit.
    return now.timeIntervalSince(*lastAttempt) >= activeThrottle;
}

} // namespace divezuz
