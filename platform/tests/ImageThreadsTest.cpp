#include "ImageTestSupport.h"

#include "platform/dispatch/WorkerPool.h"
#include "platform/image/GpuDevice.h"
#include "platform/image/Image.h"
#include "platform/image/ImageContext.h"
#include "platform/image/ImageFilters.h"
#include "platform/image/PixelBufferPool.h"
#include "platform/image/Texture.h"

#include "tests/support/Process.h"
#include "tests/support/ResidentMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace divezuz {
namespace {

// Two canvas threads, a views thread and a snapshot caller draw the same pictures at once; the
// bitmap's first upload happens on whichever thread gets there first.
TEST(ImageThreads, SeveralThreadsRenderTheSamePicturesAtOnce) {
    testing::useTemporaryShaderCache();
    auto bitmap = std::make_shared<Bitmap>(*testing::rampBitmap());
    Image layer =
        Image::fromBitmap(bitmap)
            .transformedBy(AffineTransform::rotation(0.2).concatenating(AffineTransform::translation(8, -4)))
            .compositedOver(Image::constant(Color::black()));
    Image blurred = applyFilter("CIGaussianBlur", {{"inputImage", layer}, {"inputRadius", 1.5}}).value();
    Image scene = blurred.croppedTo(Rect(0, 0, 64, 64));
    Rect bounds(0, 0, 64, 64);

    ImageContext reference("reference", ImageContext::Renderer::reference);
    PixelBuffer expectedNV12(64, 64, PixelFormat::nv12VideoRange), expectedBGRA(64, 64, PixelFormat::bgra);
    reference.render(scene, expectedNV12, bounds);
    reference.render(scene, expectedBGRA, bounds);
    auto expectedStill = reference.createBitmap(scene, bounds);

    std::atomic<int> worst{0};
    auto note = [&](int difference) {
        int seen = worst.load();
        while (difference > seen && !worst.compare_exchange_weak(seen, difference)) {
        }
    };
    auto canvas = [&](const char* name) {
        ImageContext context(name);
        auto pool = PixelBufferPool::make(64, 64, PixelFormat::nv12VideoRange).value();
        for (int i = 0; i < 6; ++i) {
            auto buffer = pool->createBuffer();
            context.render(scene, *buffer, bounds);
            note(testing::maxByteDifference(buffer->baseAddress(0), expectedNV12.baseAddress(0),
                                            buffer->dataSize()));
        }
    };
    auto views = [&] {
        ImageContext context("views");
        auto pool = PixelBufferPool::make(64, 64, PixelFormat::bgra).value();
        for (int i = 0; i < 6; ++i) {
            auto buffer = pool->createBuffer();
            context.render(scene, *buffer, bounds);
            note(testing::maxByteDifference(buffer->baseAddress(0), expectedBGRA.baseAddress(0),
                                            buffer->dataSize()));
        }
    };
    auto snapshot = [&] {
        ImageContext context("snapshot");
        for (int i = 0; i < 4; ++i) {
            auto still = context.createBitmap(scene, bounds);
            note(still ? testing::maxByteDifference(*still, *expectedStill) : 256);
        }
    };
    std::thread a(canvas, "landscape"), b(canvas, "vertical"), c(views), d(snapshot);
    a.join();
    b.join();
    c.join();
    d.join();
    EXPECT_LE(worst.load(), 1);
}

// The shared worker pool is joined by a static destructor at exit, so a worker's context ends after
// statics made later are gone; a texture let go of after the worker's last render is then still
// waiting to be deleted. Runs in a child with glibc's checking allocator, which aborts on a bad free.
TEST(ImageThreads, AWorkersContextEndsCleanlyAtExit) {
    if (!std::getenv("DIVEZUZ_GPU_EXIT_CHILD")) {
        if (!gpuAvailable()) GTEST_SKIP() << "needs the GPU";
        auto self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::map<std::string, std::string> env{{"DIVEZUZ_GPU_EXIT_CHILD", "1"}, {"MALLOC_CHECK_", "3"}};
#if !defined(__SANITIZE_ADDRESS__) // the address sanitizer checks frees itself
        const std::filesystem::path checking = "/lib/x86_64-linux-gnu/libc_malloc_debug.so.0";
        if (std::filesystem::exists(checking)) env["LD_PRELOAD"] = checking.string();
#endif
        auto result = testing::run({self, "--gtest_filter=ImageThreads.AWorkersContextEndsCleanlyAtExit"},
                                   std::chrono::seconds(120), env);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
        return;
    }
    WorkerPool& pool = WorkerPool::shared();
    std::promise<std::shared_ptr<Texture>> made;
    auto texture = made.get_future();
    pool.async([&] { made.set_value(Texture::make(8, 8)); });
    ASSERT_EQ(texture.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_NE(texture.get(), nullptr);
}

TEST(PixelBufferPool, RecyclesBuffersAndGrowsOnDemand) {
    auto pool = PixelBufferPool::make(32, 16, PixelFormat::nv12VideoRange);
    ASSERT_TRUE(pool);
    const PixelBuffer* first;
    {
        auto a = (*pool)->createBuffer();
        auto b = (*pool)->createBuffer();
        first = a.get();
        a->attachments.transfer = TransferFunction::itu709;
        EXPECT_EQ((*pool)->allocatedCount(), 2u);
        EXPECT_EQ(a->planeHeight(1), 8);
        EXPECT_EQ(a->baseAddress(1), a->baseAddress(0) + 16 * a->bytesPerRow(0));
    }
    auto again = (*pool)->createBuffer();
    EXPECT_EQ((*pool)->allocatedCount(), 2u);
    EXPECT_EQ(again.get(), first);
    EXPECT_EQ(again->attachments, ColorAttachments{});

    // A buffer that outlives its pool is simply freed.
    pool->reset();
    again.reset();

    for (auto [w, h, format] :
         {std::tuple{0, 10, PixelFormat::bgra}, std::tuple{16385, 10, PixelFormat::bgra},
          std::tuple{31, 16, PixelFormat::nv12VideoRange}}) {
        auto bad = PixelBufferPool::make(w, h, format);
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error().kind, ImageError::Kind::invalidSize);
    }
    EXPECT_TRUE(PixelBufferPool::make(31, 16, PixelFormat::bgra));
}

// A burst lends many buffers at once (an encoder's queue that fell behind); once they are back the pool
// keeps only its spares. A render thread's returns are kept whatever the bound, and the next return
// elsewhere lets the excess go.
TEST(PixelBufferPool, KeepsOnlyItsSparesAfterABurst) {
    auto pool = PixelBufferPool::make(32, 16, PixelFormat::bgra, 3).value();
    std::vector<PixelBufferRef> lent;
    for (int n = 0; n < 40; ++n)
        lent.push_back(pool->createBuffer());
    EXPECT_EQ(pool->allocatedCount(), 40u);
    const PixelBuffer* newest = lent.back().get();
    lent.clear();
    EXPECT_EQ(pool->spareCount(), 3u);
    EXPECT_EQ(pool->allocatedCount(), 3u);
    EXPECT_EQ(pool->createBuffer().get(), newest) << "the spares kept are the last to come back";

    for (int n = 0; n < 40; ++n)
        lent.push_back(pool->createBuffer());
    std::vector<PixelBufferRef> half(lent.begin() + 20, lent.end());
    lent.resize(20);
    std::thread([&] {
        PixelBufferPool::keepReturnsOnThisThread();
        half.clear();
    }).join();
    EXPECT_EQ(pool->spareCount(), 20u) << "nothing is freed on a thread that keeps its returns";
    lent.pop_back();
    EXPECT_EQ(pool->spareCount(), 3u);
    lent.clear();
    EXPECT_EQ(pool->allocatedCount(), 3u);
}

// The buffers a pool lets go hand their memory back to the system at once, even when others made after
// them are still in use, where the heap would keep every block below the last one held.
TEST(PixelBufferPool, BuffersLetGoGiveTheirMemoryBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator holds freed memory back itself";
#endif
    // A first block of this size freed makes the heap take the next ones itself instead of mapping them.
    delete new PixelBuffer(512, 512, PixelFormat::bgra);
    auto pool = PixelBufferPool::make(512, 512, PixelFormat::bgra, 2).value();
    const long before = testing::residentAnonymousKB();
    {
        std::vector<PixelBufferRef> lent;
        for (int n = 0; n < 64; ++n) {
            lent.push_back(pool->createBuffer());
            std::memset(lent.back()->baseAddress(0), 1, lent.back()->dataSize());
        }
        ASSERT_GT(testing::residentAnonymousKB() - before, 60 * 1024);
    }
    const long after = testing::residentAnonymousKB();
    EXPECT_LT(after - before, 16 * 1024) << "of 64 MiB lent, " << (after - before) / 1024 << " MiB stayed";
}

TEST(PixelFormat, RawTextRoundTrips) {
    for (auto format : {PixelFormat::nv12VideoRange, PixelFormat::bgra})
        EXPECT_EQ(pixelFormatFromString(toString(format)), format);
    EXPECT_EQ(toString(PixelFormat::nv12VideoRange), "420v");
    EXPECT_FALSE(pixelFormatFromString("NV12"));
}

} // namespace
} // namespace divezuz
