#include "VavirAzozuzOda/filters/FilterRuntime.h"
#include "VavirAzozuzOda/compositor/FilterResultCache.h"
#include "VavirAzozuzOda/filters/FilterChain.h"
#include "VavirAzozuzOda/filters/FilterKernels.h"
#include "VavirAzozuzOda/sources/RegularFile.h"
#include "VavirAzozuzOda/sources/StillImageDecoder.h"
#include "platform/image/GpuDevice.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace divezuz {
namespace {

const std::string kIdentity2 = "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

class FilterRuntimeTest : public ::testing::Test {
protected:
    FilterRuntimeTest() {
        FilterFileAccess access;
        access.read = [](const std::filesystem::path& path,
                         std::uint64_t limit) -> std::optional<std::string> {
            auto file = RegularFile::open(path, limit);
            if (!file) return std::nullopt;
            return file->read(std::size_t(file->size()));
        };
        access.decodeImage = [](const std::filesystem::path& path) -> std::optional<Bitmap> {
            auto file = RegularFile::open(path, FilterRuntime::kMaxFileSize);
            if (!file) return std::nullopt;
            return decodeStillImage(file->procPath());
        };
        runtime.setFileAccess(access);
    }

    std::string write(const std::string& name, const std::string& text) {
        auto path = dir.path() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    FilterSpec lut(const std::string& path, double intensity = 100) {
        FilterSpec s(FilterKind::lut);
        s.file = FileRef(path);
        s.params["intensity"] = intensity;
        return s;
    }
    void prepare(const FilterSpec& spec) {
        runtime.prepare(spec, [](const FileRef& ref) { return std::filesystem::path(ref.path); });
        runtime.waitUntilIdle();
    }

    testing::TempDir dir{"filter-runtime"};
    FilterRuntime runtime;
};

using Status = FilterFileStatus::Kind;

TEST_F(FilterRuntimeTest, LoadsOnceReloadsOnChangeAndReportsFailures) {
    std::string path = write("look.cube", kIdentity2);
    EXPECT_EQ(runtime.status(path, false).kind, Status::notLoaded);
    std::vector<std::uint64_t> versions;
    auto id = runtime.addListener([&](auto assets) { versions.push_back(assets->version); });
    prepare(lut(path));
    EXPECT_EQ(runtime.status(path, false).kind, Status::ready);
    auto first = runtime.assets();
    ASSERT_TRUE(first->find(path, false));
    ASSERT_TRUE(first->find(path, false)->lut());
    EXPECT_EQ(first->find(path, false)->lut()->dimension, 2);
    EXPECT_FALSE(versions.empty());

    prepare(lut(path)); // unchanged: only touched
    EXPECT_EQ(runtime.assets()->find(path, false), first->find(path, false));

    write("look.cube", "TITLE \"b\"\n" + kIdentity2); // new size
    prepare(lut(path));
    EXPECT_NE(runtime.assets()->find(path, false), first->find(path, false));
    EXPECT_EQ(runtime.assets()->find(path, false)->lut()->title, "b");

    write("look.cube", "LUT_1D_SIZE 2\n");
    prepare(lut(path));
    EXPECT_EQ(runtime.status(path, false),
              FilterFileStatus::failed("1D LUTs are not supported. Export a 3D .cube LUT."));

    std::filesystem::remove(path);
    prepare(lut(path));
    EXPECT_EQ(runtime.status(path, false), FilterFileStatus::failed("The file can't be found."));

    runtime.prepare(lut("/nowhere.cube"), [](const FileRef&) { return std::nullopt; });
    EXPECT_EQ(runtime.status("/nowhere.cube", false), FilterFileStatus::failed("The file can't be found."));
    runtime.removeListener(id);
}

TEST_F(FilterRuntimeTest, OnlyRegularFilesOfBoundedSizeAreRead) {
    std::string fifo = (dir.path() / "pipe.cube").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    prepare(lut(fifo)); // would block forever if it were opened for reading
    EXPECT_EQ(runtime.status(fifo, false), FilterFileStatus::failed("The LUT file can't be read."));

    std::string big = write("big.cube", std::string(FilterRuntime::kMaxFileSize + 1, '#'));
    prepare(lut(big));
    EXPECT_EQ(runtime.status(big, false), FilterFileStatus::failed("The LUT file can't be read."));

    FilterSpec mask(FilterKind::imageMask);
    mask.file = FileRef(write("not-a-picture.png", "hello"));
    prepare(mask);
    EXPECT_EQ(runtime.status(mask.file->path, true),
              FilterFileStatus::failed("The mask image can't be read."));
}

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
    for (int i = 0; i < 26; ++i)
        paths.push_back(write("lut" + std::to_string(i) + ".cube", kIdentity2));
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
    std::string path =
        write("grade.cube", "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n0 0 0\n");
    FilterSpec half = lut(path, 50);
    prepare(half);
    auto assets = runtime.assets();
    const FilterAsset* asset = assets->find(path, false);
    ASSERT_TRUE(asset);
    const CubeData* baked = assets->bakedFor(half.id, asset, 0.5);
    ASSERT_TRUE(baked);
    EXPECT_EQ(**baked, FilterRuntime::bake(*asset->lut(), 0.5));
    EXPECT_FLOAT_EQ((**baked)[7 * 4], 0.5f) << "white blended halfway to black";

    FilterSpec more = half;
    more.params["intensity"] = 60;
    prepare(more);
    EXPECT_FALSE(runtime.assets()->bakedFor(half.id, asset, 0.5));
    EXPECT_TRUE(runtime.assets()->bakedFor(half.id, asset, 0.6));

    FilterSpec full = lut(path, 100);
    prepare(full);
    EXPECT_FALSE(runtime.assets()->bakedFor(full.id, asset, 1.0));

    std::string domain = write("domain.cube", kIdentity2 + "DOMAIN_MAX 2 2 2\n");
    FilterSpec wide = lut(domain, 50);
    prepare(wide);
    auto withDomain = runtime.assets();
    EXPECT_FALSE(withDomain->bakedFor(wide.id, withDomain->find(domain, false), 0.5));
}

// The compositor's cache of filtered stills.
class FilterResultCacheTest : public ::testing::Test {
protected:
    std::vector<FilterSpec> filters{FilterSpec(FilterKind::blur)};
    Uuid id = Uuid::random();
    std::shared_ptr<const FilterResultCache::Slots> slots = FilterResultCache::slotsFor({id}, nullptr);
    Image picture = Image::constant(Color::white()).croppedTo(Rect(0, 0, 8, 8));
    Image filtered = Image::constant(Color::black()).croppedTo(Rect(0, 0, 8, 8));
    FilterAssets assets;
};

// Into a texture on the GPU, into a bitmap on the CPU renderer.
TEST_F(FilterResultCacheTest, BakesTheSecondTimeAndServesTheThird) {
    EXPECT_FALSE(FilterResultCache::lookup(*slots, 0, id, picture, filters));
    FilterResultCache::store(*slots, 0, id, picture, filters, nullptr, filtered, &assets, true);
    EXPECT_FALSE(FilterResultCache::lookup(*slots, 0, id, picture, filters));
    FilterResultCache::store(*slots, 0, id, picture, filters, nullptr, filtered, &assets, true);
    auto baked = FilterResultCache::lookup(*slots, 0, id, picture, filters);
    ASSERT_TRUE(baked);
    EXPECT_EQ(baked->extent(), Rect(0, 0, 8, 8));
    Bitmap drawn = *ImageContext("test.baked").createBitmap(*baked, Rect(0, 0, 8, 8));
    EXPECT_EQ(drawn.pixel(3, 3)[0], 0) << "the filtered picture, not the input";
    EXPECT_EQ(drawn.pixel(3, 3)[3], 255);
    EXPECT_FALSE(FilterResultCache::lookup(*slots, 1, id, picture, filters)) << "each thread its own entry";

    // Another picture object of the same content, or a toggled filter, starts over.
    Image same = Image::constant(Color::white()).croppedTo(Rect(0, 0, 8, 8));
    EXPECT_FALSE(FilterResultCache::lookup(*slots, 0, id, same, filters));
    auto toggled = filters;
    toggled[0].enabled = false;
    EXPECT_FALSE(FilterResultCache::lookup(*slots, 0, id, picture, toggled));

    // A collection without the source drops its slot; one that keeps it keeps the baked picture.
    auto kept = FilterResultCache::slotsFor({id}, slots.get());
    EXPECT_TRUE(FilterResultCache::lookup(*kept, 0, id, picture, filters));
    auto dropped = FilterResultCache::slotsFor({Uuid::random()}, kept.get());
    EXPECT_FALSE(FilterResultCache::lookup(*dropped, 0, id, picture, filters));
}

TEST_F(FilterResultCacheTest, NeverBakesMovingOrIncompleteChainsOrHugePictures) {
    FilterSpec still(FilterKind::scroll);
    still.params["speedX"] = 0;
    FilterSpec moving(FilterKind::scroll);
    moving.params["speedY"] = 3;
    EXPECT_TRUE(FilterResultCache::isStill({still}));
    EXPECT_FALSE(FilterResultCache::isStill({still, moving}));

    FilterSpec lut(FilterKind::lut);
    lut.file = FileRef("/x.cube");
    EXPECT_FALSE(FilterResultCache::isComplete({lut}, &assets));
    assets.luts["/x.cube"] = std::make_shared<FilterAsset>(FilterAsset{LUTTable{}});
    EXPECT_TRUE(FilterResultCache::isComplete({lut}, &assets));
    assets.loadingLuts.insert("/x.cube");
    EXPECT_FALSE(FilterResultCache::isComplete({lut}, &assets)) << "a reload is running";
    FilterSpec noFile(FilterKind::lut);
    EXPECT_FALSE(FilterResultCache::isComplete({noFile}, &assets));

    std::vector<FilterSpec> scrolling{moving};
    for (int i = 0; i < 3; ++i)
        FilterResultCache::store(*slots, 0, id, picture, scrolling, nullptr, filtered, &assets, true);
    EXPECT_FALSE(FilterResultCache::lookup(*slots, 0, id, picture, scrolling));

    EXPECT_FALSE(FilterResultCache::bake(Image::constant(Color::white()).croppedTo(Rect(0, 0, 5000, 4000))));
    if (gpuAvailable()) {
        EXPECT_TRUE(
            FilterResultCache::bake(Image::constant(Color::white()).croppedTo(Rect(0, 0, 4096, 4096))));
    }
}

} // namespace
} // namespace divezuz
