#include "tests/support/IngestSimulator.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#ifndef DIVEZUZ_SOURCE_DIR
#define DIVEZUZ_SOURCE_DIR "."
#endif

namespace divezuz::testing {

IngestSimulator::IngestSimulator() {
    // The folder stays private (0700), as a runtime folder is: nginx's workers must write beneath it.
    const auto state = dir_ / "divezuz-ingest-sim";
    std::filesystem::create_directories(state);
    work_ = (state / "work").string();
    const auto ports = state / "ports.json";
    process_ = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/python3",
                                 std::string(DIVEZUZ_SOURCE_DIR) + "/tools/ingest-sim/ingest_sim.py", "--dir",
                                 work_, "--ports-file", ports.string()},
        std::map<std::string, std::string>{}, state / "log");
    for (int i = 0; i < 200 && !std::filesystem::exists(ports); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(ports);
    auto doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded()) return;
    for (const auto& s : doc["servers"])
        servers_.push_back({s["id"], s["name"], s["url"], s["suggested_key"], s["edge_port"]});
    statusPort_ = doc["status"];
}

IngestSimulator::~IngestSimulator() {
    stopNginx();
    process_->stop(SIGTERM);
}

const IngestSimulator::Server* IngestSimulator::server(const std::string& id) const {
    for (const auto& s : servers_)
        if (s.id == id) return &s;
    return nullptr;
}

ProcessResult IngestSimulator::command(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"sh", std::string(DIVEZUZ_SOURCE_DIR) + "/tools/ingest-sim/testservers.sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, std::chrono::seconds(30), {{"XDG_RUNTIME_DIR", dir_.path().string()}});
}

void IngestSimulator::stopNginx() {
    std::ifstream pid(work_ + "/nginx.pid");
    int n = 0;
    if (!(pid >> n) || n <= 0) return;
    ::kill(n, SIGQUIT);
    for (int i = 0; i < 100 && ::kill(n, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

} // namespace divezuz::testing
