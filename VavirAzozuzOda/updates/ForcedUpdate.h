#pragma once
/// The rules of the forced-update gate: build numbers, the status a requirement gives, how a release
/// document is read and when a check may start. Pure; usable from any thread.

#include "VavirAzozuzOda/updates/UpdateRequirement.h"

#include "platform/foundation/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

struct ForcedUpdate {
    ForcedUpdate() = delete;

    struct Status {
        enum class Kind {
            ok,       ///< no requirement applies
            deferred, ///< the build is too old, but something is running: going live waits, nothing stops
            required, ///< the build is too old and nothing is running
        };
        Kind kind = Kind::ok;
        /// Present exactly for `deferred` and `required`.
        std::optional<UpdateRequirement> requirement;

        bool refusesGoLive() const { return kind != Kind::ok; }
        friend bool operator==(const Status&, const Status&) = default;
    };

    struct FetchOutcome {
        enum class Kind {
            fetched, ///< the document was read; it demands `requirement`, or nothing
            failed,  ///< no document, or not a JSON object
        };
        Kind kind = Kind::failed;
        std::optional<UpdateRequirement> requirement;

        static FetchOutcome fetched(std::optional<UpdateRequirement> requirement) {
            return {Kind::fetched, std::move(requirement)};
        }
        static FetchOutcome failed() { return {}; }
        friend bool operator==(const FetchOutcome&, const FetchOutcome&) = default;
    };

    enum class CheckReason { launch, becameActive, timer };

    /// Least time between a check and a further one caused by the application becoming active.
    static constexpr double activeThrottle = 1800;
    /// Period of the checker's timer.
    static constexpr double interval = 21600;

    /// One to four "."-separated components of 1 to 18 ASCII digits each, read as decimal numbers
    /// (leading zeros ignored); none for any other text.
    static std::optional<std::vector<std::uint64_t>> buildComponents(std::string_view text);
    /// One to four "."-separated components of 1 to 4 ASCII digits each.
    static bool isDisplayVersion(std::string_view text);
    /// Whether `installed` is strictly older than `required`, missing components counting as 0 (1.2
    /// equals 1.2.0); none when either is not a build number.
    static std::optional<bool> isOlder(std::string_view installed, std::string_view required);
    /// Ok without a requirement, without an installed build or unless the installed build is older;
    /// else deferred when busy and required when not.
    static Status status(const std::optional<std::string>& installedBuild,
                         const std::optional<UpdateRequirement>& requirement, bool busy);
    /// Reads a release document leniently: not a JSON object fails; an object without a usable
    /// "minimumBuild" (a build-number string, or a whole number from 0 below 10^18) demands nothing.
    static FetchOutcome outcome(std::string_view releaseJSON);
    /// A failure keeps the cached requirement; a fetched document replaces it, also with nothing.
    static std::optional<UpdateRequirement> resolve(const FetchOutcome& outcome,
                                                    const std::optional<UpdateRequirement>& cached);
    /// Launch and timer checks always start; a became-active check only first or 1800 s after the last
    /// attempt (never when the clock went back).
    static bool shouldCheck(CheckReason reason, std::optional<Date> lastAttempt, Date now);
};

} // namespace divezuz
