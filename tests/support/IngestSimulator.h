#pragma once
/// The local ingest simulator (tools/ingest-sim) run for one test on free loopback ports, laid out as
/// testservers.sh lays out a user's with the test's folder for the runtime folder; stopped by pid when
/// the object goes.
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace divezuz::testing {

class IngestSimulator {
public:
    struct Server {
        std::string id, name, url, key;
        std::uint16_t edgePort = 0;
    };
    IngestSimulator();
    ~IngestSimulator();
    bool ok() const { return statusPort_ != 0; }
    std::uint16_t statusPort() const { return statusPort_; }
    const std::vector<Server>& servers() const { return servers_; }
    const Server* server(const std::string& id) const;
    /// Where nginx keeps the recordings of what was published.
    std::string recordingsFolder() const { return work_ + "/rec"; }
    /// Stops nginx gracefully so its recordings are complete.
    void stopNginx();
    /// tools/ingest-sim/testservers.sh run with `args` (such as {"drop", "twitch"}) by this simulator's user;
    /// for drop and stall: the object itself starts and stops the simulator.
    ProcessResult command(const std::vector<std::string>& args) const;

private:
    TempDir dir_{"divezuz-ingest-sim"};
    std::string work_;
    std::unique_ptr<Process> process_;
    std::uint16_t statusPort_ = 0;
    std::vector<Server> servers_;
};

} // namespace divezuz::testing
