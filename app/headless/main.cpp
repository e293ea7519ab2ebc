// divezuz-headless: runs the studio model and engine without windows on a fresh folder for two
// seconds, saves, shuts down and prints what it did as JSON. Takes the studio's launch options.
#include "app/model/HeadlessRun.h"

#include "platform/foundation/Json.h"

#include <fmt/format.h>

#include <cstdio>

int main(int argc, char** argv) {
    using namespace divezuz;
    auto launch = parseLaunchOptions(argc, argv);
    if (!launch) {
        std::fprintf(stderr, "%s\n", launch.error().message().c_str());
        return 2;
    }
    auto report = runHeadless(*launch, std::chrono::seconds(2));
    if (!report) {
        std::fprintf(stderr, "%s\n", report.error().c_str());
        return 1;
    }
    auto text = json::write(toJson(*report), json::WriteOptions{.pretty = false});
    std::printf("%s\n", text ? text->c_str() : "{}");
    bool ok = report->settingsSaved && report->collectionSaved && report->profileSaved &&
              report->framesRendered.size() == 2;
    for (const auto& [canvas, frames] : report->framesRendered)
        ok = ok && frames > 0;
    return ok ? 0 : 1;
}
