#include "app/system/DiagnosticsDump.h"

#include "app/model/AppModel.h"

#include "platform/foundation/BundleInfo.h"

#include <fstream>
#include <sys/utsname.h>

namespace divezuz {

std::string DiagnosticsDump::operatingSystem() {
    std::string name;
    std::ifstream release("/etc/os-release");
    for (std::string line; std::getline(release, line);) {
        if (!line.starts_with("PRETTY_NAME=")) continue;
        name = line.substr(std::string_view("PRETTY_NAME=").size());
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\''))
            name = name.substr(1, name.size() - 2);
    }
    utsname system{};
    if (::uname(&system) != 0) return name.empty() ? "Linux" : name;
    std::string kernel = std::string(system.sysname) + " " + system.release;
    return name.empty() ? kernel : name + ", " + kernel;
}

std::string DiagnosticsDump::destinationLine(const Destination& destination) {
    return destination.name + " [" + std::string(toString(destination.platform)) + "] " +
           std::string(toString(destination.canvas)) + " enabled=" + (destination.enabled ? "true" : "false");
}

DiagnosticsDump DiagnosticsDump::of(const AppModel& model) {
    DiagnosticsDump dump;
    // A placeholder the build left unfilled is no version.
    auto version = BundleInfo::main().string("version");
    dump.app = version && !version->empty() && !version->starts_with("$(") ? *version : "?";
    dump.os = operatingSystem();
    dump.settings = model.settings().encoding;
    for (const auto& destination : model.destinations())
        dump.destinations.push_back(destinationLine(destination));
    for (const auto& [id, stats] : model.outputStats())
        dump.outputs.push_back(stats);
    dump.encoders = model.encoderStats();
    dump.compositor = model.compositorStats();
    dump.cpu = model.cpuPercent();
    dump.memoryMB = model.memoryMB();
    dump.thermal = std::string(label(model.thermalLevel()));
    return dump;
}

Json DiagnosticsDump::toJson() const {
    Json outputList = Json::array();
    for (const auto& o : outputs)
        outputList.push_back(o.toJson());
    Json encoderList = Json::array();
    for (const auto& e : encoders)
        encoderList.push_back(e.toJson());
    return Json{{"app", app},
                {"os", os},
                {"settings", settings.toJson()},
                {"destinations", destinations},
                {"outputs", std::move(outputList)},
                {"encoders", std::move(encoderList)},
                {"compositor", divezuz::toJson(compositor)},
                {"cpu", cpu},
                {"memoryMB", memoryMB},
                {"thermal", thermal}};
}

} // namespace divezuz
