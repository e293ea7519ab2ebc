// CPU per captured second: our microphone capture (stream, conversion, ring) beside pw-record of
// the same virtual microphone, in one run on a private sound server.

#include "VavirAzozuzOda/sources/MicrophoneSource.h"
#include "platform/pipewire/PipeWireConnection.h"
#include "tests/support/PipeWireServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using divezuz::testing::PipeWireServer;

double selfCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process, from /proc.
double processCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i)
        fields >> skip; // state … cmajflt
    double utime = 0, stime = 0;
    fields >> utime >> stime;
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void MicrophoneCaptureVersusPwRecord(benchmark::State& state) {
    const double seconds = 10;
    PipeWireServer server;
    if (!server.ok() || !server.startVirtualMicrophone("bench-mic", "Bench Microphone")) {
        state.SkipWithError("no sound server");
        return;
    }
    const auto tone = server.dir() / "tone.wav";
    divezuz::testing::makeToneFile(tone, "0.25*sin(2*PI*1000*t)|0.25*sin(2*PI*1000*t)", 60);
    auto feed = server.playAs("benchfeed", tone, "bench-mic-feed");
    auto connection = std::make_shared<divezuz::PipeWireConnection>(
        divezuz::PipeWireConnection::Options{server.remote(), std::chrono::milliseconds(200)});
    if (!connection->waitConnected(5s)) {
        state.SkipWithError("cannot connect");
        return;
    }
    double ours = 0, reference = 0;
    for (auto _ : state) {
        auto mic =
            std::make_shared<divezuz::MicrophoneSource>(divezuz::Uuid::random(), "bench-mic", connection);
        mic->start();
        std::this_thread::sleep_for(1s);
        const double before = selfCpuSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        ours = (selfCpuSeconds() - before) / seconds;
        mic->stop();

        auto recorder = server.record("bench-mic", server.dir() / "reference.wav", false);
        std::this_thread::sleep_for(1s);
        const double start = processCpuSeconds(recorder->pid());
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        reference = (processCpuSeconds(recorder->pid()) - start) / seconds;
        recorder->stop();
    }
    state.counters["ours_cpu_ms_per_s"] = ours * 1000;
    state.counters["pw_record_cpu_ms_per_s"] = reference * 1000;
    state.counters["ratio"] = reference > 0 ? ours / reference : 0;
}

BENCHMARK(MicrophoneCaptureVersusPwRecord)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
