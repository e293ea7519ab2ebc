#pragma once
/// The only form text takes in the usage statistics: snake case from a small ASCII set, at most 100
/// characters, and "other" for anything else, so no name a user typed can leave the program.

#include <compare>
#include <string>
#include <string_view>

namespace divezuz {

struct TelemetryToken {
    std::string value;

    /// 1 to 100 characters, each one of a–z, 0–9 and , - < > _.
    static bool isValid(std::string_view text);
    /// Lower-cases every character and puts "_" before a capital that follows a lower-case letter or a
    /// number, or that ends a run of capitals before a lower-case letter ("RTMPServer" → "rtmp_server").
    static std::string snakeCased(std::string_view text);
    /// The snake-cased text when that is valid, else "other".
    static TelemetryToken sanitizing(std::string_view text);

    friend bool operator==(const TelemetryToken&, const TelemetryToken&) = default;
    friend auto operator<=>(const TelemetryToken&, const TelemetryToken&) = default;
};

} // namespace divezuz
