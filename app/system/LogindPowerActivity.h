#pragma once
/// Keeps the machine awake while live or recording: one logind inhibitor of idle and sleep, held as a
/// file descriptor from `begin` to `end`. With "block" logind also holds off a suspend the user asks for
/// while it is held. Main thread only.

#include "app/model/ModelServices.h"

#include <optional>
#include <string>

namespace divezuz {

class LogindPowerActivity final : public PowerActivity {
public:
    struct Options {
        /// The system bus; the one `sd_bus_open_system` finds when none.
        std::optional<std::string> systemBusAddress;
    };

    LogindPowerActivity() : LogindPowerActivity(Options{}) {}
    explicit LogindPowerActivity(Options options);
    /// Releases a held inhibitor.
    ~LogindPowerActivity() override;
    LogindPowerActivity(const LogindPowerActivity&) = delete;
    LogindPowerActivity& operator=(const LogindPowerActivity&) = delete;

    /// Takes the inhibitor unless one is held (a second reason is ignored). Without logind nothing is
    /// held; that is logged once.
    void begin(std::string_view reason) override;
    void end() override;
    bool isActive() const { return fd_ >= 0; }

private:
    Options options_;
    int fd_ = -1;
    bool reportedMissing_ = false;
};

} // namespace divezuz
