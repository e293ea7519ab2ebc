#pragma once
/// Usage statistics kept on this computer: one JSON line per event in a file the user can read, for
/// builds without a statistics server.

#include "app/model/TelemetryBackend.h"

#include "platform/foundation/JsonFwd.h"

#include <filesystem>
#include <functional>

namespace divezuz {

struct Date;

class JsonLinesTelemetryBackend final : public TelemetryBackend {
public:
    /// $XDG_STATE_HOME/Divezuz/usage-statistics.jsonl
    static std::filesystem::path defaultPath();

    /// `clock` stamps the lines.
    JsonLinesTelemetryBackend(std::filesystem::path file, std::function<Date()> clock);

    void start(bool debug) override;
    void setCollectionEnabled(bool enabled) override;
    void setConsent(bool analyticsStorage) override;
    /// {"event": name, "parameters": {…}, "time": ISO 8601}
    void log(const std::string& name, const Parameters& parameters) override;
    /// {"userProperty": name, "value": text or null, "time": …}
    void setUserProperty(const std::optional<std::string>& value, const std::string& name) override;

    const std::filesystem::path& path() const { return file_; }

private:
    /// Nothing is written before the backend is started, storage is granted and collection is on.
    bool writing() const { return started_ && consent_ && collecting_; }
    void append(const Json& line);

    const std::filesystem::path file_;
    const std::function<Date()> clock_;
    bool started_ = false;
    bool consent_ = false;
    bool collecting_ = false;
};

} // namespace divezuz
