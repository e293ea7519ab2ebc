#include "ModelTestSupport.h"

#include "app/model/HttpUploadSpeedTester.h"
#include "app/model/UploadSamples.h"

#include "tests/support/Ports.h"
#include "tests/support/UploadSink.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

/// Ticks exactly on the quarter-second grid with the given acknowledged totals, the first one at 0.25 s;
/// the one at 1.5 s is still warm-up.
UploadSamples ticked(const std::vector<std::int64_t>& totals) {
    UploadSamples samples;
    for (std::size_t i = 0; i < totals.size(); ++i)
        samples.tick(0.25 * static_cast<double>(i + 1), totals[i]);
    return samples;
}

constexpr std::int64_t MB = 1'000'000;
/// One tick's bytes at `mbps`.
constexpr std::int64_t tickBytes(double mbps) {
    return static_cast<std::int64_t>(mbps * 1e6 / 8 / 4);
}

std::expected<UploadSpeedResult, std::string> runTester(HttpUploadSpeedTester::Options options,
                                                        double seconds, int streams) {
    auto tester = std::make_shared<HttpUploadSpeedTester>(std::move(options));
    std::promise<std::expected<UploadSpeedResult, std::string>> promise;
    tester->run(seconds, streams, [&](auto result) { promise.set_value(std::move(result)); });
    return promise.get_future().get();
}

HttpUploadSpeedTester::Options to(const UploadSink& sink, std::size_t payloadBytes = 24 * 1024 * 1024) {
    HttpClientOptions client;
    client.loopbackPinDER = Bytes(sink.certificateDER());
    return {sink.url(), HttpClient(client), payloadBytes};
}

} // namespace

TEST(UploadSamples, WarmUpMedianPeakAndFailures) {
    // Six warm-up ticks (up to 1.5 s) move the total on without a sample: the first sample covers only
    // its own quarter second.
    std::vector<std::int64_t> totals = {MB, 2 * MB, 3 * MB, 4 * MB, 5 * MB, 6 * MB};
    std::int64_t total = totals.back();
    for (double mbps : {3.0, 1.0, 2.0, 4.0})
        totals.push_back(total += tickBytes(mbps));
    auto samples = ticked(totals);
    EXPECT_EQ(samples.samples(), (std::vector<double>{3, 1, 2, 4}));
    auto result = samples.result(Date{5}, std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (UploadSpeedResult{3, 4, 4, Date{5}})) << "the upper median of an even count";

    // 1,000,000 bytes more than at the tick before is 32 Mb/s.
    UploadSamples one;
    one.tick(1.75, 0);
    one.tick(2.0, MB);
    EXPECT_EQ(one.samples().back(), 32.0);

    struct Failure {
        const char* name;
        std::vector<std::int64_t> totals;
        std::optional<std::string> cause;
        std::string message;
    };
    const Failure failures[] = {
        {"no tick after the warm-up",
         {MB, 2 * MB, 3 * MB, 4 * MB, 5 * MB},
         std::nullopt,
         "The request timed out."},
        {"only the warm-up moved bytes",
         {MB, MB, MB, MB, MB, MB, MB, MB},
         std::nullopt,
         "Nothing could be uploaded to the test server."},
        {"every stream failed",
         {0, 0, 0, 0, 0, 0, 0, 0},
         "Could not connect to the server.",
         "Nothing could be uploaded to the test server. Could not connect to the server."},
    };
    for (const auto& f : failures) {
        auto failed = ticked(f.totals).result(Date{5}, f.cause);
        ASSERT_FALSE(failed) << f.name;
        EXPECT_EQ(failed.error(), f.message) << f.name;
    }
}

/// Far below what any build sends, the sanitizers' included, so that the server sets the rate.
constexpr double sinkMbps = 4;

TEST(UploadSpeedTesterIntegration, MeasuresTheRateTheServerTakes) {
    // The rate over all connections together; the median must land within 15 % of it.
    UploadSink sink({.bytesPerSecond = sinkMbps * 1e6 / 8});
    auto result = runTester(to(sink, 4 * 1024 * 1024), 4, 4);
    ASSERT_TRUE(result) << result.error();
    EXPECT_NEAR(result->mbps, sinkMbps, sinkMbps * 0.15);
    EXPECT_GE(result->peakMbps, result->mbps);
    EXPECT_GE(result->samples, 10);
    EXPECT_LE(result->samples, 11);
}

TEST(UploadSpeedTesterIntegration, KeepsEveryStreamFed) {
    // Blocks far smaller than a run moves even at the server's slow rate: each stream has to post
    // again and again, or the later samples fall to nothing.
    UploadSink sink({.bytesPerSecond = sinkMbps * 1e6 / 8});
    auto result = runTester(to(sink, 64 * 1024), 3, 4);
    ASSERT_TRUE(result) << result.error();
    EXPECT_GT(result->mbps, 0);
    EXPECT_GT(sink.completedUploads(), 4);
}

TEST(UploadSpeedTesterIntegration, FailsWhenNothingIsTaken) {
    {
        SCOPED_TRACE("a server that reads no body");
        UploadSink sink({.bytesPerSecond = 0});
        auto result = runTester(to(sink), 2.5, 2);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Nothing could be uploaded to the test server.");
        EXPECT_EQ(sink.requestsStarted(), 2);
    }
    {
        SCOPED_TRACE("nothing listening");
        // The run ends when both connections have failed, long before its length, however long a
        // slow build takes to get there.
        auto result =
            runTester({"https://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/__up"}, 600, 2);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with(
            "Nothing could be uploaded to the test server. Could not connect to the server"))
            << result.error();
    }
    {
        SCOPED_TRACE("too short for a sample, and no address");
        UploadSink sink({});
        EXPECT_EQ(runTester(to(sink, 1024), 1.0, 1).error(), "The request timed out.");
        EXPECT_EQ(runTester({}, 4, 4).error(), "No upload test server is set.");
    }
}

TEST(AppModelSpeedTestIntegration, TheModelsTestPostsOverHttpsToTheServerSetForEachRun) {
    // Both sinks share one certificate, pinned once, as the setting may name another server any time.
    const auto certificate = TestCertificate::make();
    // Blocks of 256 KiB at the slow rate are in well before 8 s: the streams have to post again.
    UploadSink sink({.bytesPerSecond = sinkMbps * 1e6 / 8, .certificate = certificate});
    UploadSink deaf({.bytesPerSecond = 0, .certificate = certificate});
    std::string url = sink.url();
    HttpClientOptions client;
    client.loopbackPinDER = Bytes(certificate.certificateDER);
    ModelFixture f;
    auto options = f.options();
    options.uploadTester =
        HttpUploadSpeedTester::factory([&url] { return url; }, HttpClient(client), 256 * 1024);
    f.model = AppModel::make(f.queue, options);
    AppModel& m = *f.model;
    auto runToTheEnd = [&] {
        m.runSpeedTest();
        EXPECT_TRUE(m.speedTestRunning());
        for (int i = 0; i < 2400 && m.speedTestRunning(); ++i) {
            std::this_thread::sleep_for(50ms);
            f.queue.runUntilIdle();
        }
        ASSERT_FALSE(m.speedTestRunning()) << "the run ends after its 8 s";
    };

    runToTheEnd();
    ASSERT_TRUE(m.settings().lastSpeedTest) << m.speedTestError().value_or("");
    const auto good = *m.settings().lastSpeedTest;
    EXPECT_GT(good.mbps, 0) << "the later samples kept moving bytes";
    EXPECT_GE(good.samples, 26);
    EXPECT_LE(good.samples, 27);
    EXPECT_GT(sink.completedUploads(), 4);
    EXPECT_FALSE(m.speedTestError());
    EXPECT_EQ(f.rating->interactions, 1);

    url = deaf.url();
    runToTheEnd();
    EXPECT_EQ(m.speedTestError(), "Nothing could be uploaded to the test server.");
    EXPECT_EQ(m.settings().lastSpeedTest, good) << "a run that sent nothing is no result";
    EXPECT_EQ(f.rating->interactions, 1);
    EXPECT_EQ(deaf.requestsStarted(), 4);
}
