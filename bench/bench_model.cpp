// Encoding and decoding a large scene collection document, in microseconds per document, so that
// changes to the model's JSON forms cannot silently slow down saving and loading.

#include "VavirAzozuzOda/model/ModelJson.h"
#include "VavirAzozuzOda/model/SceneCollectionDocument.h"
#include "platform/foundation/Json.h"

#include <benchmark/benchmark.h>

using namespace divezuz;

namespace {

/// 50 scenes of 20 items each over 100 sources of mixed kinds, some with video and audio filters.
SceneCollection largeCollection() {
    // The test signal supplies the collection's other fields; only its sources and scenes are
    // replaced.
    SceneCollection collection = SceneCollection::testSignal(false);
    collection.sources.clear();
    collection.scenes.clear();
    // Indexing with i % 5 gives twenty sources of each kind.
    const SourceKind kinds[] = {SourceKind::camera, SourceKind::text, SourceKind::image,
                                SourceKind::microphone, SourceKind::browser};
    for (int i = 0; i < 100; ++i) {
        SourceDescriptor source(Uuid::random(), "Source " + std::to_string(i), kinds[i % 5]);
        source.path = "/home/user/Videos/clip-" + std::to_string(i) + ".mov";
        if (source.kind == SourceKind::text)
            source.text = TextStyle("Lower third " + std::to_string(i), 48, "#FFFFFF");
        if (source.kind == SourceKind::browser)
            source.browser = BrowserSettings("https://example.org/", 1280, 720, 30);
        // Indexes 0, 3, … 99 get video filters, 34 sources in all. As 3 and 5 share no factor,
        // sources of every kind are among them.
        if (i % 3 == 0) {
            FilterSpec key(FilterKind::chromaKey);
            key.params = {{"similarity", 350}, {"smoothness", 90}};
            source.filters = std::vector<FilterSpec>{key, FilterSpec(FilterKind::roundedCorners)};
        }
        if (hasAudio(source.kind))
            source.audioFilters =
                std::vector<AudioFilterSpec>{AudioFilterSpec(Uuid::random(), AudioFilterKind::noiseGate),
                                             AudioFilterSpec(Uuid::random(), AudioFilterKind::compressor,
                                                             std::nullopt, true, {{"ratio", 4}})};
        collection.sources.push_back(std::move(source));
    }
    // The scenes come after the sources because each item refers to its source by id.
    for (int s = 0; s < 50; ++s) {
        StudioScene scene{Uuid::random(), "Scene " + std::to_string(s), {}, false, {}};
        for (int i = 0; i < 20; ++i) {
            // The size argument grows from 0.2 to 0.39 over a scene's twenty items, so their
            // landscape layouts differ.
            auto landscape = ItemLayout::pip(ItemLayout::Corner::topRight, 0.2 + i * 0.01, 16.0 / 9, 0.03);
            // Scene 0 takes sources 0 to 19, scene 4 takes 80 to 99 and scene 5 starts again at 0.
            // Over 50 scenes each source is therefore used by ten items.
            SceneItem item(Uuid::random(), collection.sources[(s * 20 + i) % 100].id, landscape,
                           ItemLayout::fitted());
            scene.items.push_back(std::move(item));
        }
        collection.scenes.push_back(std::move(scene));
    }
    // Both ids must name scenes of the new list, since the scenes they came with were cleared
    // above.
    collection.activeSceneID = collection.scenes.front().id;
    collection.previewSceneID = collection.scenes.back().id;
    return collection;
}

void BM_EncodeCollection(benchmark::State& state) {
    // Built before the loop, so making the collection is not part of the time per document.
    const SceneCollection collection = largeCollection();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = writeSceneCollection(collection);
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    // The size of one document, not a sum over the iterations.
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeCollection)->Unit(benchmark::kMicrosecond);

// The model's share of encoding: building the JSON value without serialising it.
void BM_CollectionToJsonValue(benchmark::State& state) {
    const SceneCollection collection = largeCollection();
    for (auto _ : state) {
        // The value is destroyed at the end of each pass, so the time covers freeing the tree as
        // well as building it.
        Json value = toJson(collection);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_CollectionToJsonValue)->Unit(benchmark::kMicrosecond);

void BM_DecodeCollection(benchmark::State& state) {
    // The input is the writer's own output, made once before timing starts, so the loop measures
    // reading alone.
    const std::string text = writeSceneCollection(largeCollection()).value();
    for (auto _ : state) {
        auto collection = readSceneCollection(text);
        benchmark::DoNotOptimize(collection);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_DecodeCollection)->Unit(benchmark::kMicrosecond);

} // namespace
