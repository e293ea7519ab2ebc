// What the application model's save costs (the scene collection with its backup, the profile when it
// changed, "settings.json", each written atomically and made durable) beside GLib's
// g_file_set_contents_full with CONSISTENT | DURABLE writing the same bytes to the same kind of files.

#include "app/model/AppModel.h"

#include "VavirAzozuzOda/destinations/InMemoryKeyStore.h"
#include "VavirAzozuzOda/documents/AtomicFile.h"
#include "VavirAzozuzOda/model/ModelJson.h"
#include "platform/dispatch/VirtualMainQueue.h"
#include "platform/foundation/Json.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <fmt/format.h>

namespace divezuz {
namespace {

/// 50 scenes of 20 layers over 200 sources, the busy show of bench_storage.
SceneCollection busyShow() {
    SceneCollection collection = SceneCollection::testSignal(false);
    for (int s = 0; s < 200; ++s)
        collection.sources.emplace_back(Uuid::random(), fmt::format("Source {}", s), SourceKind::image,
                                        std::nullopt, fmt::format("/home/user/Media/picture {}.png", s));
    for (int scene = 0; scene < 50; ++scene) {
        StudioScene studioScene{Uuid::random(), fmt::format("Scene {}", scene), {}, false, {}};
        for (int item = 0; item < 20; ++item) {
            ItemLayout layout = ItemLayout::full();
            layout.x = 0.01 * item;
            layout.opacity = 0.5 + 0.01 * item;
            studioScene.items.emplace_back(
                Uuid::random(), collection.sources[static_cast<std::size_t>(item * 10 + scene % 10)].id,
                layout, layout);
        }
        collection.scenes.push_back(std::move(studioScene));
    }
    return collection;
}

struct Studio {
    testing::TempDir dir{"divezuz-bench"};
    VirtualMainQueue queue;
    std::shared_ptr<AppModel> model;
    Studio() {
        AppModelOptions options;
        options.dataFolder = dir / "data";
        options.keyStore = std::make_shared<InMemoryKeyStore>();
        options.renderer = ImageContext::Renderer::cpu;
        model = AppModel::make(queue, options);
        model->setCollectionUnrecorded(busyShow());
        model->saveDocuments();
    }
    ~Studio() { model->shutdown(); }
};

void renameFirstScene(AppModel& model, int generation) {
    auto collection = model.collection();
    collection.scenes[0].name = fmt::format("Scene {}", generation);
    model.setCollectionUnrecorded(std::move(collection));
}

void BM_ModelSaveDocuments(benchmark::State& state) {
    Studio studio;
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        renameFirstScene(*studio.model, ++generation);
        state.ResumeTiming();
        studio.model->saveDocuments();
    }
    state.SetLabel("collection + settings.json, durable");
}
BENCHMARK(BM_ModelSaveDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GLibSetContentsFull(benchmark::State& state) {
    Studio studio;
    auto folder = studio.dir / "glib";
    std::filesystem::create_directories(folder);
    const auto collectionFile = (folder / "collection.json").string();
    const auto settingsFile = (folder / "settings.json").string();
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        renameFirstScene(*studio.model, ++generation);
        // The same bytes the model writes: the encoded collection and the settings text.
        auto collection = AtomicFile::encode(toJson(studio.model->collection()));
        auto settings = encodeSettingsFile(studio.model->settings());
        state.ResumeTiming();
        for (const auto& [path, bytes] :
             {std::pair{collectionFile, std::string(collection->begin(), collection->end())},
              std::pair{settingsFile, *settings}}) {
            GError* error = nullptr;
            if (!g_file_set_contents_full(
                    path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                    GFileSetContentsFlags(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_DURABLE), 0600,
                    &error)) {
                state.SkipWithError(error ? error->message : "write failed");
                g_clear_error(&error);
            }
        }
    }
    state.SetLabel("same bytes, CONSISTENT | DURABLE");
}
BENCHMARK(BM_GLibSetContentsFull)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace divezuz
