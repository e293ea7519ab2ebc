#include "app/model/HttpUploadSpeedTester.h"

#include "app/model/UploadSamples.h"

#include "platform/dispatch/ThreadAnnotations.h"
#include "platform/dispatch/ThreadPolicy.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/Crypto.h"
#include "platform/foundation/Date.h"

#include <chrono>
#include <optional>
#include <vector>

namespace divezuz {

namespace {

using Clock = std::chrono::steady_clock;

/// What the stream threads share with the sampling thread.
struct Streams {
    explicit Streams(int count) : acknowledged(static_cast<std::size_t>(count)) {}

    /// Per stream: bytes the server acknowledged over every post of the run so far.
    std::vector<std::atomic<std::int64_t>> acknowledged;
    /// Streams that gave up on a failure; when all have, nothing more can be measured.
    std::atomic<std::size_t> failed = 0;
    Mutex lock;
    /// Why the first stream that gave up did so.
    std::optional<std::string> failure GUARDED_BY(lock);

    std::int64_t total() const {
        std::int64_t sum = 0;
        for (const auto& a : acknowledged)
            sum += a.load(std::memory_order_relaxed);
        return sum;
    }
    void fail(std::string why) {
        {
            LockGuard guard(lock);
            if (!failure) failure = std::move(why);
        }
        failed.fetch_add(1, std::memory_order_release);
    }
    bool allFailed() const {
        return !acknowledged.empty() && failed.load(std::memory_order_acquire) == acknowledged.size();
    }
    std::optional<std::string> firstFailure() {
        LockGuard guard(lock);
        return failure;
    }
};

/// Posts `payload` again and again until `cancel`, so a fast link never runs out of data to send
/// before the time is up. A refused or failed post ends the stream: its share stays where it was.
void feed(const HttpClient& client, const std::string& url, const Bytes& payload, const CancelToken& cancel,
          Streams& streams, std::size_t index) {
    std::int64_t earlier = 0;
    while (!cancel.isCancelled()) {
        HttpRequest request;
        request.method = "POST";
        request.url = url;
        request.headers = {{"Content-Type", "application/octet-stream"}};
        request.timeout = std::chrono::seconds(60);
        std::int64_t current = 0;
        auto answer = client.upload(
            request, payload,
            [&](std::int64_t acknowledged) {
                current = acknowledged;
                streams.acknowledged[index].store(earlier + acknowledged, std::memory_order_relaxed);
            },
            cancel);
        earlier += current;
        if (!answer) {
            if (answer.error().kind != HttpError::Kind::cancelled) streams.fail(answer.error().message());
            return;
        }
        if (answer->status < 200 || answer->status > 299) {
            streams.fail("The test server answered with status " + std::to_string(answer->status) + ".");
            return;
        }
    }
}

} // namespace

HttpUploadSpeedTester::HttpUploadSpeedTester(Options options) : options_(std::move(options)) {}

HttpUploadSpeedTester::~HttpUploadSpeedTester() {
    abandoned_ = true;
    cancel_.cancel();
    if (!runner_.joinable()) return;
    // The last owner may be the run's own `done`.
    if (runner_.get_id() == std::this_thread::get_id())
        runner_.detach();
    else
        runner_.join();
}

void HttpUploadSpeedTester::run(double seconds, int streams, Done done) {
    if (runner_.joinable()) {
        done(std::unexpected(std::string("This upload test has already run.")));
        return;
    }
    runner_ = std::thread([this, seconds, streams, done = std::move(done)] {
        setCurrentThreadName("upload.test");
        measure(seconds, streams, done);
    });
}

void HttpUploadSpeedTester::measure(double seconds, int streamCount, const Done& done) {
    if (options_.url.empty()) {
        done(std::unexpected(std::string("No upload test server is set.")));
        return;
    }
    Bytes payload(options_.payloadBytes);
    if (!secureRandomBytes(payload)) {
        done(std::unexpected(std::string("The upload test could not make its test data.")));
        return;
    }
    Streams streams(std::max(streamCount, 0));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < streams.acknowledged.size(); ++i)
        threads.emplace_back([&, i] {
            setCurrentThreadName("upload.stream");
            feed(options_.client, options_.url, payload, cancel_, streams, i);
        });

    UploadSamples samples;
    const auto start = Clock::now();
    const auto length = std::chrono::duration<double>(seconds);
    for (int tick = 1; Clock::now() - start < length; ++tick) {
        // Ticks keep to a grid from the start, so a late wake-up never shifts the ones after it.
        const auto at = start + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(tick * UploadSamples::tickSeconds));
        if (cancel_.waitFor(at - Clock::now())) break;
        samples.tick(std::chrono::duration<double>(Clock::now() - start).count(), streams.total());
        // With every stream given up the rest of the run could only add empty samples; when not a
        // byte went out (no server, a refused connection) the user hears why at once.
        if (streams.allFailed() && streams.total() == 0) break;
    }
    cancel_.cancel();
    for (auto& thread : threads)
        thread.join();
    if (abandoned_) {
        done(std::unexpected(std::string("The upload test was stopped.")));
        return;
    }
    if (auto failure = streams.firstFailure(); streams.allFailed() && streams.total() == 0)
        done(std::unexpected("Nothing could be uploaded to the test server. " + *failure));
    else
        done(samples.result(Date::now(), std::move(failure)));
}

UploadSpeedTesterFactory HttpUploadSpeedTester::factory(std::function<std::string()> url, HttpClient client,
                                                        std::size_t payloadBytes) {
    return [url = std::move(url), client = std::move(client),
            payloadBytes]() -> std::shared_ptr<UploadSpeedTester> {
        return std::make_shared<HttpUploadSpeedTester>(
            Options{url ? url() : std::string(), client, payloadBytes});
    };
}

} // namespace divezuz
