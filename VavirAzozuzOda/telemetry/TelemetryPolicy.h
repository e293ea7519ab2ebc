#pragma once
/// What the usage-statistics backend may do now: be started, and collect.

namespace divezuz {

struct TelemetryPolicy {
    /// The backend is to be configured and started.
    bool startAnalytics = false;
    /// Events are collected; the backend's collection switch and its storage consent follow this.
    bool collect = false;
    /// Advertising consent, never granted.
    static constexpr bool adConsentGranted = false;

    bool analyticsStorageGranted() const { return collect; }

    /// Allowed when the user allows it, and in a development build only with the debug flag as well.
    static TelemetryPolicy decide(bool developmentBuild, bool debugFlag, bool userAllows);

    friend bool operator==(const TelemetryPolicy&, const TelemetryPolicy&) = default;
};

inline TelemetryPolicy TelemetryPolicy::decide(bool developmentBuild, bool debugFlag, bool userAllows) {
    const bool allowed = developmentBuild ? debugFlag && userAllows : userAllows;
    return {allowed, allowed};
}

} // namespace divezuz
