/*
 * Checks two stages of filter work: a runtime that loads filter files and publishes them as
 * snapshots, and a cache that decides when a filtered picture may be kept or baked. The runtime
 * tests write real files into a temporary directory, prepare a spec, wait for idle, then read the
 * status or the snapshot. The cache tests call store and lookup by hand with a white input and a
 * black result, so one drawn pixel tells which of the two came back. The last test renders whole
 * canvas frames and counts the source pixels read, which shows whether a clip frame was filtered
 * again.
 */
#include "VavirAzozuzOda/filters/FilterRuntime.h"
#include "CompositionFixture.h"
#include "VavirAzozuzOda/compositor/FilterResultCache.h"
#include "VavirAzozuzOda/filters/FilterChain.h"
#include "VavirAzozuzOda/filters/FilterKernels.h"
#include "VavirAzozuzOda/sources/StillImageDecoder.h"
#include "platform/foundation/RegularFile.h"
#include "platform/image/GpuDevice.h"
#include "platform/image/ImageKernel.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>

namespace divezuz {
namespace {

// The eight corners of the colour cube with red changing fastest, each mapped to itself. The text
// ends in a newline, so tests can put a header line before it or append one after it.
const std::string kIdentity2 = "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

class FilterRuntimeTest : public ::testing::Test {
protected:
    // Installs the file access before a test can prepare anything. Both callbacks go through
    // RegularFile helpers, so the type and size limits under test apply to real files on disk.
    FilterRuntimeTest() {
        FilterFileAccess access;
        access.read = [](const std::filesystem::path& path,
                         std::uint64_t limit) -> std::optional<std::string> {
            // The limit comes from the runtime with each call; a refused or failed read becomes an
            // empty optional, which the runtime turns into a failed status.
            auto bytes = readRegularFile(path, limit);
            if (!bytes) return std::nullopt;
            return std::move(*bytes);
        };
        access.decodeImage = [](const std::filesystem::path& path) -> std::optional<Bitmap> {
            // The opened file stays in scope until the decoder returns, and the decoder gets the
            // path which that open file reports instead of the one passed in. The size cap is
            // therefore applied before any decoding starts.
            auto file = RegularFile::open(path, FilterRuntime::kMaxFileSize);
            if (!file) return std::nullopt;
            return decodeStillImage(file->procPath());
        };
        runtime.setFileAccess(access);
    }

    // Creates the file or replaces its whole content. The stream is a temporary that closes at the
    // end of its statement, so the bytes are in place before the path is returned; binary mode
    // keeps the size equal to the text's length.
    std::string write(const std::string& name, const std::string& text) {
        auto path = dir.path() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // Intensity is a percentage here, while the baked tables are looked up by fraction: 50 in the
    // spec is 0.5 in bakedFor.
    FilterSpec lut(const std::string& path, double intensity = 100) {
        FilterSpec s(FilterKind::lut);
        s.file = FileRef(path);
        s.params["intensity"] = intensity;
        return s;
    }
    // Resolves each reference to its own path, then waits, because the result of prepare may not
    // be there when it returns. Assertions that follow can read the status without a race.
    void prepare(const FilterSpec& spec) {
        runtime.prepare(spec, [](const FileRef& ref) { return std::filesystem::path(ref.path); });
        runtime.waitUntilIdle();
    }

    // Declared before the runtime and so destroyed after it: the files are still there while the
    // runtime shuts down.
    testing::TempDir dir{"filter-runtime"};
    FilterRuntime runtime;
};

using Status = FilterFileStatus::Kind;

// Takes one path through its states in order: not loaded, ready, touched, replaced, unusable and
// deleted. Each step builds on what the previous one left in the runtime.
TEST_F(FilterRuntimeTest, LoadsOnceReloadsOnChangeAndReportsFailures) {
    std::string path = write("look.cube", kIdentity2);
    EXPECT_EQ(runtime.status(path, false).kind, Status::notLoaded);
    std::vector<std::uint64_t> versions;
    // The listener gets each published snapshot; one entry or more after the first load proves
    // that listeners are told about it.
    auto id = runtime.addListener([&](auto assets) { versions.push_back(assets->version); });
    prepare(lut(path));
    EXPECT_EQ(runtime.status(path, false).kind, Status::ready);
    // Holding this snapshot keeps the first asset alive. The pointer comparisons below rely on
    // that: a freed asset's address could be used again for its successor.
    auto first = runtime.assets();
    ASSERT_TRUE(first->find(path, false));
    ASSERT_TRUE(first->find(path, false)->lut());
    EXPECT_EQ(first->find(path, false)->lut()->dimension, 2);
    EXPECT_FALSE(versions.empty());

    // The same pointer afterwards means that the file was not parsed a second time.
    prepare(lut(path)); // unchanged: only touched
    EXPECT_EQ(runtime.assets()->find(path, false), first->find(path, false));

    // The added title line makes the file longer, so the change shows even if both writes get the
    // same modification time. The title also proves that the new content was parsed.
    write("look.cube", "TITLE \"b\"\n" + kIdentity2); // new size
    prepare(lut(path));
    EXPECT_NE(runtime.assets()->find(path, false), first->find(path, false));
    EXPECT_EQ(runtime.assets()->find(path, false)->lut()->title, "b");

    // A file that was good before and is now unusable reports the failure; the earlier table does
    // not hide it.
    write("look.cube", "LUT_1D_SIZE 2\n");
    prepare(lut(path));
    EXPECT_EQ(runtime.status(path, false),
              FilterFileStatus::failed("1D LUTs are not supported. Export a 3D .cube LUT."));

    std::filesystem::remove(path);
    prepare(lut(path));
    EXPECT_EQ(runtime.status(path, false), FilterFileStatus::failed("The file can't be found."));

    // A reference that can't be resolved fails with the same message as a deleted file. There is
    // no wait here, so the status has to be set by the time prepare returns.
    runtime.prepare(lut("/nowhere.cube"), [](const FileRef&) { return std::nullopt; });
    EXPECT_EQ(runtime.status("/nowhere.cube", false), FilterFileStatus::failed("The file can't be found."));
    // The listener writes to a local vector that is gone before the fixture's runtime is, so it
    // has to be removed before the test ends.
    runtime.removeListener(id);
}

TEST_F(FilterRuntimeTest, OnlyRegularFilesOfBoundedSizeAreRead) {
    // A pipe without a writer has a valid path but is not a regular file; it must be refused by
    // its type before a read is tried.
    std::string fifo = (dir.path() / "pipe.cube").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    prepare(lut(fifo)); // would block forever if it were opened for reading
    EXPECT_EQ(runtime.status(fifo, false), FilterFileStatus::failed("The LUT file can't be read."));

    // One byte past the limit, the smallest size that lies beyond it.
    std::string big = write("big.cube", std::string(FilterRuntime::kMaxFileSize + 1, '#'));
    prepare(lut(big));
    EXPECT_EQ(runtime.status(big, false), FilterFileStatus::failed("The LUT file can't be read."));

    // This file is regular and small, so it passes the opening checks and fails in the decoder.
    // The second argument of status is true for masks and false for LUTs.
    FilterSpec mask(FilterKind::imageMask);
    mask.file = FileRef(write("not-a-picture.png", "hello"));
    prepare(mask);
    EXPECT_EQ(runtime.status(mask.file->path, true),
              FilterFileStatus::failed("The mask image can't be read."));
}

// The text is a valid LUT but not a picture, so one path ends up both ready and failed. If the
// entries were keyed by path alone, the second prepare would overwrite the result of the first.
TEST_F(FilterRuntimeTest, LutAndMaskOfOneFileAreKeptApart) {
    std::string path = write("both", kIdentity2);
    FilterSpec mask(FilterKind::imageMask);
    mask.file = FileRef(path);
    prepare(lut(path));
    prepare(mask);
    EXPECT_EQ(runtime.status(path, false).kind, Status::ready);
    EXPECT_EQ(runtime.status(path, true), FilterFileStatus::failed("The mask image can't be read."));
}

TEST_F(FilterRuntimeTest, EvictsTheLeastRecentlyUsedButNeverAFileInUse) {
    std::vector<std::string> paths;
    // Two of the 26 files have to go. Files 1 and 2 are the oldest that are not in use, so 0 and 3
    // to 25 stay, which makes 24 entries.
    for (int i = 0; i < 26; ++i)
        paths.push_back(write("lut" + std::to_string(i) + ".cube", kIdentity2));
    // Has to come before the loads: file 0 is prepared first and would otherwise be the first to
    // be evicted.
    runtime.setInUse({{paths[0], false}});
    for (const auto& path : paths)
        prepare(lut(path));
    EXPECT_EQ(runtime.status(paths[0], false).kind, Status::ready) << "in use";
    EXPECT_EQ(runtime.status(paths[1], false).kind, Status::notLoaded);
    EXPECT_EQ(runtime.status(paths[2], false).kind, Status::notLoaded);
    EXPECT_EQ(runtime.status(paths[3], false).kind, Status::ready);
    EXPECT_EQ(runtime.status(paths[25], false).kind, Status::ready);
}

TEST_F(FilterRuntimeTest, BakesLutsBelowFullIntensityPerVersionAndIntensity) {
    // The identity table with its last entry, white, changed to black. That one entry gives the
    // blend below a value that differs from both ends.
    std::string path =
        write("grade.cube", "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n0 0 0\n");
    FilterSpec half = lut(path, 50);
    prepare(half);
    // The asset pointer is borrowed from this snapshot, which has to stay in scope for as long as
    // the pointer is used as a key.
    auto assets = runtime.assets();
    const FilterAsset* asset = assets->find(path, false);
    ASSERT_TRUE(asset);
    // A baked table is found by filter, asset and intensity together; a mismatch in one of them
    // gives null.
    const CubeData* baked = assets->bakedFor(half.id, asset, 0.5);
    ASSERT_TRUE(baked);
    EXPECT_EQ(**baked, FilterRuntime::bake(*asset->lut(), 0.5));
    // Each entry has four floats, so entry 7 starts at index 28. Its red value goes from 1 to 0,
    // and halfway that is 1 + (0 - 1) * 0.5 = 0.5.
    EXPECT_FLOAT_EQ((**baked)[7 * 4], 0.5f) << "white blended halfway to black";

    // The copy keeps the filter's id, so this is the same filter with its slider moved. The table
    // for 0.5 gives way to the one for 0.6, while the asset stays the same because the file did
    // not change.
    FilterSpec more = half;
    more.params["intensity"] = 60;
    prepare(more);
    EXPECT_FALSE(runtime.assets()->bakedFor(half.id, asset, 0.5));
    EXPECT_TRUE(runtime.assets()->bakedFor(half.id, asset, 0.6));

    // At full intensity there is nothing to blend, so no baked table is published.
    FilterSpec full = lut(path, 100);
    prepare(full);
    EXPECT_FALSE(runtime.assets()->bakedFor(full.id, asset, 1.0));

    // A table with an input range of its own is not baked, even at half intensity.
    std::string domain = write("domain.cube", kIdentity2 + "DOMAIN_MAX 2 2 2\n");
    FilterSpec wide = lut(domain, 50);
    prepare(wide);
    auto withDomain = runtime.assets();
    EXPECT_FALSE(withDomain->bakedFor(wide.id, withDomain->find(domain, false), 0.5));
}

// The compositor's cache of filtered stills.
class FilterResultCacheTest : public ::testing::Test {
protected:
    /// A chain that runs no kernel: baked on its second sight on every renderer.
    std::vector<FilterSpec> filters{FilterSpec(FilterKind::roundedCorners)};
    // Declared before the slots because their initialiser reads it.
    Uuid id = Uuid::random();
    // A null second argument means that there are no earlier slots to carry over, so each test
    // starts with an empty cache.
    std::shared_ptr<const FilterResultCache::Slots> slots = FilterResultCache::slotsFor({id}, nullptr);
    // The cache recognises a picture by its object, not by its pixels, so a test has to pass this
    // same member to get a hit.
    Image picture = Image::constant(Color::white()).croppedTo(Rect(0, 0, 8, 8));
    Image filtered = Image::constant(Color::black()).croppedTo(Rect(0, 0, 8, 8));
    // Empty, which is enough for chains without files; a LUT filter is incomplete until its path
    // has an entry here.
    FilterAssets assets;
};

// Into a texture on the GPU, into a bitmap on the CPU renderer.
TEST_F(FilterResultCacheTest, BakesTheSecondTimeAndServesTheThird) {
    // Follows the order of a real frame: look up, and store after a miss. The first store only
    // notes the sight, the second bakes, and the third lookup is served.
    EXPECT_FALSE(FilterResultCache::lookup(*slots, 0, id, picture, filters));
    FilterResultCache::store(*slots, 0, id, picture, filters, nullptr, filtered, &assets, true);
    EXPECT_FALSE(FilterResultCache::lookup(*slots, 0, id, picture, filters));
    FilterResultCache::store(*slots, 0, id, picture, filters, nullptr, filtered, &assets, true);
    auto baked = FilterResultCache::lookup(*slots, 0, id, picture, filters);
    ASSERT_TRUE(baked);
    EXPECT_EQ(baked->extent(), Rect(0, 0, 8, 8));
    // White input would give 255 in the red channel, the stored black result gives 0. Alpha is
    // checked as well, because an empty picture would also have red 0.
    Bitmap drawn = *ImageContext("test.baked").createBitmap(*baked, Rect(0, 0, 8, 8));
    EXPECT_EQ(drawn.pixel(3, 3)[0], 0) << "the filtered picture, not the input";
    EXPECT_EQ(drawn.pixel(3, 3)[3], 255);
    EXPECT_FALSE(FilterResultCache::lookup(*slots, 1, id, picture, filters)) << "each thread its own entry";

    // Another picture object of the same content, or a toggled filter, starts over.
    Image same = Image::constant(Color::white()).croppedTo(Rect(0, 0, 8, 8));
    // None of these misses is followed by a store, so the baked entry is still in place for the
    // check on carried-over slots below.
    EXPECT_FALSE(FilterResultCache::lookup(*slots, 0, id, same, filters));
    auto toggled = filters;
    toggled[0].enabled = false;
    EXPECT_FALSE(FilterResultCache::lookup(*slots, 0, id, picture, toggled));

    // A collection without the source drops its slot; one that keeps it keeps the baked picture.
    auto kept = FilterResultCache::slotsFor({id}, slots.get());
    // Slots are carried over by source id: the new set takes the entry from the old one, and the
    // baked picture survives a change of the collection.
    EXPECT_TRUE(FilterResultCache::lookup(*kept, 0, id, picture, filters));
    auto dropped = FilterResultCache::slotsFor({Uuid::random()}, kept.get());
    EXPECT_FALSE(FilterResultCache::lookup(*dropped, 0, id, picture, filters));
}

// On the CPU renderer a chain with a kernel or a blur is kept from its first sight; one that moves, or
// waits for a file, is not.
TEST_F(FilterResultCacheTest, KeepsACostlyChainFromItsFirstSightOnTheCpu) {
    // Keeping applies where the cache says so; elsewhere one store would not be enough for a hit
    // and the test would fail.
    if (!FilterResultCache::keeps()) GTEST_SKIP() << "bakes draw on the GPU";
    // One store is enough for a blur, in contrast to the rounded corners above, which need a
    // second sight.
    std::vector<FilterSpec> blurred{FilterSpec(FilterKind::blur)};
    FilterResultCache::store(*slots, 0, id, picture, blurred, nullptr, filtered, &assets, true);
    auto kept = FilterResultCache::lookup(*slots, 0, id, picture, blurred);
    ASSERT_TRUE(kept);
    Bitmap drawn = *ImageContext("test.kept").createBitmap(*kept, Rect(0, 0, 8, 8));
    EXPECT_EQ(drawn.pixel(3, 3)[0], 0) << "the filtered picture, not the input";
    EXPECT_EQ(drawn.pixel(3, 3)[3], 255);
    EXPECT_FALSE(FilterResultCache::lookup(*slots, 0, id, picture, filters)) << "another chain";

    FilterSpec moving(FilterKind::scroll);
    // A single moving filter rules out the whole chain, although the blur before it would be kept
    // on its own.
    moving.params["speedX"] = 5;
    std::vector<FilterSpec> scrolled{FilterSpec(FilterKind::blur), moving};
    FilterResultCache::store(*slots, 0, id, picture, scrolled, nullptr, filtered, &assets, true);
    EXPECT_FALSE(FilterResultCache::lookup(*slots, 0, id, picture, scrolled));
    FilterSpec lut(FilterKind::lut);
    // The assets hold no entry for this path, so the chain is incomplete. Keeping its picture
    // would freeze the look from before the LUT arrived.
    lut.file = FileRef("/missing.cube");
    std::vector<FilterSpec> waiting{FilterSpec(FilterKind::blur), lut};
    FilterResultCache::store(*slots, 0, id, picture, waiting, nullptr, filtered, &assets, true);
    EXPECT_FALSE(FilterResultCache::lookup(*slots, 0, id, picture, waiting));
    // The last argument turns keeping off. This very chain was kept at the top of the test, and it
    // still isn't found after this store.
    FilterResultCache::store(*slots, 0, id, picture, blurred, nullptr, filtered, &assets, false);
    EXPECT_FALSE(FilterResultCache::lookup(*slots, 0, id, picture, blurred)) << "a canvas that bakes nothing";
}

// A kept still is baked once this thread holds it worked out whole, not while a layer shows only part
// of it: baking would work out the rest of its filters within one frame.
TEST_F(FilterResultCacheTest, BakesAKeptStillOnceItIsHeldWhole) {
    if (!FilterResultCache::keeps()) GTEST_SKIP() << "bakes draw on the GPU";
    std::vector<FilterSpec> blurred{FilterSpec(FilterKind::blur)};
    FilterResultCache::store(*slots, 0, id, picture, blurred, nullptr, filtered, &assets, true);
    const auto kept = FilterResultCache::lookup(*slots, 0, id, picture, blurred);
    ASSERT_TRUE(kept);
    // One context draws all the parts, on the thread whose progress the cache looks at.
    ImageContext context("test.kept");
    // Works out 16 of the 64 pixels, so the picture is held in part.
    ASSERT_TRUE(context.createBitmap(*kept, Rect(0, 0, 4, 4)));
    // The store above was the first sight, so counting starts at 2. The loop runs two past
    // kStillSights to show that the number of sights alone does not trigger the bake.
    for (int sight = 2; sight <= FilterResultCache::kStillSights + 2; ++sight) {
        auto shown = FilterResultCache::reuse(*slots, 0, id, picture, blurred);
        ASSERT_TRUE(shown);
        // The node identifies the picture object: an equal node means that the kept picture was
        // handed out again, a different one that it was baked.
        EXPECT_EQ(shown->node(), kept->node()) << "baked at sight " << sight << " from a part";
    }
    // Now the whole extent has been worked out, and the very next reuse may bake.
    ASSERT_TRUE(context.createBitmap(*kept, Rect(0, 0, 8, 8)));
    auto baked = FilterResultCache::reuse(*slots, 0, id, picture, blurred);
    ASSERT_TRUE(baked);
    EXPECT_NE(baked->node(), kept->node());
    Bitmap drawn = *context.createBitmap(*baked, Rect(0, 0, 8, 8));
    EXPECT_EQ(drawn.pixel(3, 3)[0], 0) << "the filtered picture, not the input";
    EXPECT_EQ(drawn.pixel(3, 3)[3], 255);
}

TEST_F(FilterResultCacheTest, NeverBakesMovingOrIncompleteChainsOrHugePictures) {
    // A scroll filter at speed 0 counts as still; the kind of filter alone does not make a chain
    // move.
    FilterSpec still(FilterKind::scroll);
    still.params["speedX"] = 0;
    FilterSpec moving(FilterKind::scroll);
    moving.params["speedY"] = 3;
    EXPECT_TRUE(FilterResultCache::isStill({still}));
    EXPECT_FALSE(FilterResultCache::isStill({still, moving}));

    FilterSpec lut(FilterKind::lut);
    lut.file = FileRef("/x.cube");
    EXPECT_FALSE(FilterResultCache::isComplete({lut}, &assets));
    // An empty table is enough, since completeness asks whether the asset is there and not what it
    // contains.
    assets.luts["/x.cube"] = std::make_shared<FilterAsset>(FilterAsset{LUTTable{}});
    EXPECT_TRUE(FilterResultCache::isComplete({lut}, &assets));
    // A path that is loading counts as incomplete even though its old asset is present; a picture
    // baked now would be out of date as soon as the reload ends.
    assets.loadingLuts.insert("/x.cube");
    EXPECT_FALSE(FilterResultCache::isComplete({lut}, &assets)) << "a reload is running";
    // A LUT filter without a file is incomplete whatever the assets hold.
    FilterSpec noFile(FilterKind::lut);
    EXPECT_FALSE(FilterResultCache::isComplete({noFile}, &assets));

    std::vector<FilterSpec> scrolling{moving};
    // Three stores are one more than a still chain needs, so the miss is due to the movement.
    for (int i = 0; i < 3; ++i)
        FilterResultCache::store(*slots, 0, id, picture, scrolling, nullptr, filtered, &assets, true);
    EXPECT_FALSE(FilterResultCache::lookup(*slots, 0, id, picture, scrolling));

    // 5000 x 4000 is 20,000,000 pixels, more than the 16,777,216 of the 4096 square that has to
    // bake on a GPU. It is also wider than that square.
    EXPECT_FALSE(FilterResultCache::bake(Image::constant(Color::white()).croppedTo(Rect(0, 0, 5000, 4000))));
    if (gpuAvailable()) {
        EXPECT_TRUE(
            FilterResultCache::bake(Image::constant(Color::white()).croppedTo(Rect(0, 0, 4096, 4096))));
    }
}

/// Pixels of the source's picture worked out so far, on any thread.
std::atomic<long> sourcePixels{0};

/// A video source whose picture counts every pixel read from it: each filter evaluation that needs the
/// picture reads it, a kept result does not.
class CountedSource final : public VideoSource {
public:
    // Builds the counting kernel first and the first picture last, because nextFrame applies the
    // kernel.
    CountedSource(int w, int h) : id_(Uuid::random()), size_{double(w), double(h)} {
        CpuKernelForm form;
        // Gets runs of RGBA floats, four for each pixel, and copies them unchanged. Relaxed order
        // is enough because the count guards no other data.
        form.color = [](const float* const* images, const std::array<float, 4>*, int count, float* out) {
            sourcePixels.fetch_add(count, std::memory_order_relaxed);
            std::copy(images[0], images[0] + 4 * count, out);
        };
        // The shader text does the same copy but can't count, which is why the test that uses this
        // source skips on a GPU.
        counting_ = *ImageKernel::make(ImageKernel::Kind::color, "counted",
                                       "vec4 counted(vec4 a) { return a; }", form);
        nextFrame();
    }
    /// A new picture object, as a decoder hands out each new frame.
    void nextFrame() {
        auto b = std::make_shared<Bitmap>(int(size_.width), int(size_.height));
        for (int y = 0; y < b->height; ++y)
            for (int x = 0; x < b->width; ++x) {
                std::uint8_t* p = b->pixel(x, y);
                // The left half is green and the right half red with a vertical ramp. At 36 rows
                // the ramp ends at 4 * 35 = 140; above 64 rows it would no longer fit a byte.
                const bool screen = x < b->width / 2;
                p[0] = screen ? 20 : 200, p[1] = screen ? 240 : std::uint8_t(4 * y), p[2] = 30, p[3] = 255;
            }
        // The kernel is evaluated when the picture is drawn, so the counter rises with each read
        // and not here.
        picture_ = counting_->apply(Rect(0, 0, size_.width, size_.height), {Image::fromBitmap(std::move(b))});
    }
    Uuid id() const override { return id_; }
    Size nativeSize() const override { return size_; }
    // Returns the same picture object whatever time is asked for, so the clip frame changes just
    // when the test calls nextFrame.
    std::optional<Image> image(const SourceTime&) const override { return picture_; }

private:
    Uuid id_;
    Size size_;
    std::shared_ptr<ImageKernel> counting_;
    Image picture_;
};

// A 64×36 clip stretched over a 256×144 canvas (16 canvas pixels for each of its own). Each frame the
// clip hands out is filtered once, at the clip's size, in the first canvas frame that shows it; the
// canvas frames that show it again draw the kept result, also once it has been shown long enough to be
// baked as a still.
TEST(FilterResultKeeping, EachClipFrameIsFilteredOnceAtItsOwnSizeAndKeptWhileItIsShown) {
    if (ImageContext("test.choice").usesGpu()) GTEST_SKIP() << "counts the CPU renderer's filter work";
    // The kernels must be ready before the first counted frame, or the counts would not show the
    // filter's real work.
    ASSERT_TRUE(FilterKernels::waitForLibrary());
    // The clip has 2304 pixels and the canvas 36864. The budget below is half the canvas, 18432:
    // one pass at the clip's size fits with its rim, one read per canvas pixel does not.
    constexpr int kW = 64, kH = 36, kCanvasW = 256, kCanvasH = 144;
    // The clip's pixels with the rim a blur reads beyond its edges stay well under half the canvas;
    // filtering per canvas pixel reads it for each of the canvas's.
    constexpr long kOnce = kCanvasW * kCanvasH / 2;
    const FilterKind kinds[] = {FilterKind::chromaKey, FilterKind::colorKey, FilterKind::colorCorrection,
                                FilterKind::sharpen, FilterKind::blur};
    for (FilterKind kind : kinds) {
        SCOPED_TRACE(std::string(toString(kind)));
        // A new compositor for each filter kind, so no kept result passes from one kind to the
        // next.
        Compositor compositor(RenderClock::host());
        compositor.setCanvas(CanvasID::landscape, CanvasConfig{kCanvasW, kCanvasH, 30});
        testing::Document doc;
        auto clip = std::make_shared<CountedSource>(kW, kH);
        SourceDescriptor d(clip->id(), "clip", SourceKind::mediaFile);
        // The descriptor states the clip's own size, matching the picture that the source hands
        // out.
        d.width = kW;
        d.height = kH;
        d.filters = std::vector<FilterSpec>{FilterSpec(kind)};
        doc.collection.sources.push_back(d);
        doc.live[clip->id()] = clip;
        Uuid scene = doc.scene("Keyed");
        doc.add(scene, doc.color("#3050A0"), testing::box(0, 0, 1, 1));
        doc.add(scene, clip->id(), testing::box(0, 0, 1, 1));
        doc.collection.activeSceneID = scene;
        compositor.setCollection(doc.collection);
        compositor.setSources(doc.live);

        std::int64_t n = 0;
        // Resets the counter, renders one canvas frame and returns the source pixels read for it.
        // The frame number goes up with each call, so the compositor sees time move on.
        auto frame = [&] {
            sourcePixels = 0;
            EXPECT_TRUE(
                compositor.renderCanvasFrame(CanvasID::landscape, kCanvasW, kCanvasH, 30, 30, true, n++));
            return sourcePixels.load();
        };
        for (int clipFrame = 0; clipFrame < 3; ++clipFrame) {
            SCOPED_TRACE("clip frame " + std::to_string(clipFrame));
            // The first canvas frame after a new clip frame has to read the source; the one after
            // it must read nothing.
            const long first = frame();
            EXPECT_GT(first, 0);
            EXPECT_LT(first, kOnce) << "filtered per canvas pixel";
            EXPECT_EQ(frame(), 0) << "the same clip frame filtered again";
            clip->nextFrame();
        }
        // A frame shown long enough to be a still, baked from the kept result.
        frame();
        // The unchecked frame just before this filters the clip frame left by the last nextFrame.
        // Twice kStillSights covers the frames before the bake, the bake and those after it; a
        // bake that started from the source would show up as a count above 0.
        for (int i = 0; i < 2 * FilterResultCache::kStillSights; ++i)
            EXPECT_EQ(frame(), 0) << "canvas frame " << i;
    }
}

} // namespace
} // namespace divezuz
