// Upload measurement beside curl: the studio's upload test (4 streams, quarter-second samples, median)
// and `curl -w %{speed_upload}` posting to the same local HTTPS sink in one run, once with the sink
// reading at a set rate and once at loopback speed. Compare the Mb/s columns and their ratio.

#include "app/model/HttpUploadSpeedTester.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/UploadSink.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <future>

namespace {

using namespace std::chrono_literals;
using namespace divezuz;
using namespace divezuz::testing;

constexpr double kSeconds = 6;

double ourMbps(const UploadSink& sink, std::string& error) {
    HttpClientOptions client;
    client.loopbackPinDER = Bytes(sink.certificateDER());
    auto tester = std::make_shared<HttpUploadSpeedTester>(
        HttpUploadSpeedTester::Options{sink.url(), HttpClient(client)});
    std::promise<std::expected<UploadSpeedResult, std::string>> done;
    tester->run(kSeconds, 4, [&](auto result) { done.set_value(std::move(result)); });
    auto result = done.get_future().get();
    if (!result) {
        error = result.error();
        return 0;
    }
    return result->mbps;
}

/// curl's own average over one POST of `bytes`, streamed from a file.
double curlMbps(const UploadSink& sink, std::int64_t bytes, const TempDir& dir, std::string& error) {
    const auto body = dir / "body.bin";
    {
        std::ofstream out(body, std::ios::binary);
        std::vector<char> block(1 << 20, 'x');
        for (std::int64_t written = 0; written < bytes; written += static_cast<std::int64_t>(block.size()))
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    const auto cert = dir / "sink.pem";
    std::ofstream(cert) << sink.certificatePEM();
    auto result = run({"curl", "-sS", "-o", "/dev/null", "--cacert", cert.string(), "-H",
                       "Content-Type: application/octet-stream", "-X", "POST", "-T", body.string(), "-w",
                       "%{speed_upload}", sink.url()},
                      120s);
    try {
        return std::stod(result.output) * 8 / 1e6;
    } catch (const std::exception&) {
        error = "curl: " + result.output;
        return 0;
    }
}

void compare(benchmark::State& state) {
    const double setMbps = static_cast<double>(state.range(0));
    if (!haveProgram("curl")) {
        state.SkipWithError("curl is not installed");
        return;
    }
    TempDir dir("divezuz-bench-upload");
    UploadSink::Options options;
    if (setMbps > 0) options.bytesPerSecond = setMbps * 1e6 / 8;
    UploadSink sink(options);
    for (auto _ : state) {
        std::string error;
        const double ours = ourMbps(sink, error);
        // curl gets about as many seconds of data at the set rate, or 1 GiB at loopback speed.
        const std::int64_t bytes =
            setMbps > 0 ? static_cast<std::int64_t>(setMbps * 1e6 / 8 * kSeconds) : std::int64_t(1) << 30;
        const double theirs = curlMbps(sink, bytes, dir, error);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.counters["ours_mbps"] = ours;
        state.counters["curl_mbps"] = theirs;
        state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
        if (setMbps > 0) state.counters["set_mbps"] = setMbps;
    }
}

BENCHMARK(compare)
    ->Name("UploadTestBesideCurl")
    ->Arg(80)
    ->Arg(0)
    ->ArgNames({"set_mbps"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
