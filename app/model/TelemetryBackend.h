#pragma once
/// The five operations the usage-statistics driver asks of whatever stores or sends its events.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace divezuz {

class TelemetryBackend {
public:
    /// Parameter values as they leave the program: a text or a whole number.
    using Parameters = std::map<std::string, std::variant<std::string, std::int64_t>>;

    virtual ~TelemetryBackend() = default;
    /// Configures the backend once; `debug` asks for its most verbose logging.
    virtual void start(bool debug) = 0;
    virtual void setCollectionEnabled(bool enabled) = 0;
    /// Grants or denies storing usage data; advertising uses are always denied.
    virtual void setConsent(bool analyticsStorage) = 0;
    virtual void log(const std::string& name, const Parameters& parameters) = 0;
    /// No value clears the property.
    virtual void setUserProperty(const std::optional<std::string>& value, const std::string& name) = 0;
};

} // namespace divezuz
