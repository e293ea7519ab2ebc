// Saving and loading a large scene collection through the collection library: what a debounced
// save costs the main thread (encode, atomic write with fsync of the file and its folder, backup).

#include "VavirAzozuzOda/documents/CollectionLibrary.h"
#include "VavirAzozuzOda/model/SceneCollection.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

namespace divezuz {
namespace {

/// 50 scenes of 20 layers over 200 sources, the size of a busy show.
SceneCollection largeCollection() {
    // Sources must go in before scenes, since each layer below refers to a source by an id read
    // back from this list.
    SceneCollection collection = SceneCollection::testSignal(false);
    for (int s = 0; s < 200; ++s) {
        // Ids are random, so they differ on each call and can't be rebuilt from the source's
        // number.
        SourceDescriptor source(Uuid::random(), fmt::format("Source {}", s), SourceKind::image, std::nullopt,
                                fmt::format("/home/user/Media/picture {}.png", s));
        collection.sources.push_back(source);
    }
    for (int scene = 0; scene < 50; ++scene) {
        StudioScene studioScene{Uuid::random(), fmt::format("Scene {}", scene), {}, false, {}};
        for (int item = 0; item < 20; ++item) {
            ItemLayout layout = ItemLayout::full();
            // Layers differ slightly so their layouts aren't identical: x runs from 0 to 0.19 and
            // opacity from 0.5 to 0.69.
            layout.x = 0.01 * item;
            layout.opacity = 0.5 + 0.01 * item;
            // The index peaks at 19 * 10 + 9 = 199, which the 200 sources pushed above keep in
            // range. Scene 3 uses 3, 13, ... 193, and scene 13 uses the same ones; raising the
            // layer count means raising the source count too.
            studioScene.items.emplace_back(
                Uuid::random(), collection.sources[static_cast<std::size_t>(item * 10 + scene % 10)].id,
                layout, layout);
        }
        collection.scenes.push_back(std::move(studioScene));
    }
    return collection;
}

void BM_SaveChangedCollection(benchmark::State& state) {
    // Declared before the library, so the folder object outlives it.
    testing::TempDir dir("divezuz-bench");
    CollectionLibrary library(dir / "Scene Collections");
    SceneCollection collection = largeCollection();
    const Uuid id = *library.create("Main", collection);
    // Pre-incremented in the loop: the names run "Scene 1", "Scene 2" and so on, so no two
    // successive saves carry the same one.
    int generation = 0;
    for (auto _ : state) {
        // A real change every time, so every save reaches the disk.
        collection.scenes[0].name = fmt::format("Scene {}", ++generation);
        if (!library.save(collection, id)) state.SkipWithError("save failed");
    }
    state.SetLabel("ms per save incl. fsync");
}
// Wall time is what counts here, because CPU time would leave out the wait for fsync.
BENCHMARK(BM_SaveChangedCollection)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveUnchangedCollection(benchmark::State& state) {
    testing::TempDir dir("divezuz-bench");
    CollectionLibrary library(dir / "Scene Collections");
    const SceneCollection collection = largeCollection();
    const Uuid id = *library.create("Main", collection);
    // The collection is const and is the one given to create, so no pass brings a change to write.
    for (auto _ : state)
        if (!library.save(collection, id)) state.SkipWithError("save failed");
    state.SetLabel("encode and compare only");
}
BENCHMARK(BM_SaveUnchangedCollection)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadCollection(benchmark::State& state) {
    testing::TempDir dir("divezuz-bench");
    CollectionLibrary library(dir / "Scene Collections");
    const Uuid id = *library.create("Main", largeCollection());
    for (auto _ : state) {
        auto loaded = library.load(id);
        if (!loaded) state.SkipWithError("load failed");
        // Keeps the compiler from discarding a result that nothing else reads.
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_LoadCollection)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace divezuz
