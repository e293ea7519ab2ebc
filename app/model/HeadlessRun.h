#pragma once
/// Runs the studio without windows for a while on a throw-away folder: the model, the real engine
/// on the CPU renderer, then a save and a clean shutdown. Used by the headless command and its test.

#include "app/model/LaunchOptions.h"
#include "platform/foundation/JsonFwd.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace divezuz {

struct HeadlessReport {
    std::filesystem::path folder;
    std::string collectionName;
    std::vector<std::string> sceneNames;
    /// Frames each canvas rendered while the run lasted.
    std::map<std::string, std::int64_t> framesRendered;
    /// Width and height of a still of the landscape program taken at the end.
    std::pair<int, int> programSize{0, 0};
    /// What the run left on disk, read back after the shutdown.
    bool settingsSaved = false;
    bool collectionSaved = false;
    bool profileSaved = false;
    std::vector<std::string> files;
};

Json toJson(const HeadlessReport& report);

/// A fresh run, always: whatever `launch` says, nothing is read from or written to the user's data.
std::expected<HeadlessReport, std::string> runHeadless(LaunchOptions launch,
                                                       std::chrono::milliseconds duration);

} // namespace divezuz
