#include "app/model/HeadlessRun.h"

#include "app/model/AppModel.h"

#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "platform/dispatch/ThreadMainQueue.h"
#include "platform/foundation/Json.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

namespace divezuz {

Json toJson(const HeadlessReport& report) {
    Json frames = Json::object();
    for (const auto& [canvas, count] : report.framesRendered)
        frames[canvas] = count;
    return Json{{"folder", report.folder.string()},
                {"collection", report.collectionName},
                {"scenes", report.sceneNames},
                {"framesRendered", frames},
                {"programSize", Json::array({report.programSize.first, report.programSize.second})},
                {"settingsSaved", report.settingsSaved},
                {"collectionSaved", report.collectionSaved},
                {"profileSaved", report.profileSaved},
                {"files", report.files}};
}

std::expected<HeadlessReport, std::string> runHeadless(LaunchOptions launch,
                                                       std::chrono::milliseconds duration) {
    launch.fresh = true;
    HeadlessReport report;
    std::optional<Uuid> collectionID, profileID;
    {
        ThreadMainQueue main("rurezov.main");
        std::shared_ptr<AppModel> model;
        AppModelOptions options;
        options.launch = launch;
        options.renderer = ImageContext::Renderer::cpu;
        main.queue().sync([&] {
            model = AppModel::make(main, options);
            report.folder = model->persistence().folder();
            collectionID = model->collections().activeID();
            profileID = model->profiles().activeID();
            if (const auto* entry = model->collections().activeEntry()) report.collectionName = entry->name;
            for (const auto& scene : model->collection().scenes)
                report.sceneNames.push_back(scene.name);
            // Stand in for a preview on each canvas, so that both really render.
            for (auto canvas : allCanvasIDs)
                model->engine().compositor().setPreviewDemand(canvas, 10);
        });
        std::this_thread::sleep_for(duration);
        main.queue().sync([&] {
            report.framesRendered = model->engine().compositor().stats().framesRendered;
            if (auto still = model->engine().compositor().snapshot(CanvasID::landscape))
                report.programSize = {still->width, still->height};
            model->shutdown();
            model.reset();
        });
    }

    auto readsBack = [](const std::filesystem::path& path) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) return false;
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto parsed = json::parse(text);
        return parsed && parsed->is_object();
    };
    report.settingsSaved = readsBack(report.folder / "settings.json");
    if (collectionID)
        report.collectionSaved = readsBack(report.folder / "Scene Collections" / "collections" /
                                           (collectionID->uuidString() + ".json"));
    if (profileID)
        report.profileSaved =
            readsBack(report.folder / "Profiles" / "profiles" / (profileID->uuidString() + ".json"));
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(report.folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file())
            report.files.push_back(std::filesystem::relative(it->path(), report.folder).string());
    std::sort(report.files.begin(), report.files.end());
    return report;
}

} // namespace divezuz
