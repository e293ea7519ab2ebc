// What the mixer strips cost on the main thread, on an Xvfb of the benchmark's own with the real model
// and engine: 8, 32 and 64 strips of test tones refreshed with the model's meters (30 a second).
// Reports the main thread's CPU (percent of one core) with the strips shown, the same model with no
// strips on screen, the window's repaint p50/p99, and beside it ffmpeg drawing as many `showvolume`
// meters of the same tones at 30 pictures a second in real time, with the ratio of the two.
// MixerThreadBeep: the mixer thread's own cost in the headless program, blocks rendered back to back
// for one strip of the test pattern's beep through the default master chain; CPU per second of audio.

#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/audio/ToneSource.h"
#include "VavirAzozuzOda/destinations/InMemoryKeyStore.h"
#include "app/mixer/ChannelRow.h"
#include "app/mixer/MasterRow.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/qt/QtMainQueue.h"
#include "bench/BenchDisplay.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

using namespace divezuz;
using namespace std::chrono_literals;

constexpr auto span = 6s;

bench::BenchDisplay& display() {
    static bench::BenchDisplay shared(1920, 1080, "bench_mixer");
    return shared;
}

/// CPU seconds of the calling thread.
double threadCPUSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double mainThreadPercentOver(std::chrono::milliseconds spanMs) {
    const double before = threadCPUSeconds();
    QTest::qWait(static_cast<int>(spanMs.count()));
    return (threadCPUSeconds() - before) / (double(spanMs.count()) / 1000.0) * 100.0;
}

/// utime + stime of another process, in seconds.
double processCPUSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

/// The strips' window; times each repaint of it (every dirty meter painted and flushed at once).
class Host : public QWidget {
public:
    std::vector<double> repaintMs;

    double percentile(double p) const {
        if (repaintMs.empty()) return 0;
        std::vector<double> sorted = repaintMs;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * double(sorted.size())))];
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() != QEvent::UpdateRequest) return QWidget::event(e);
        QElapsedTimer timer;
        timer.start();
        bool handled = QWidget::event(e);
        repaintMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        return handled;
    }
};

/// The studio's previews stand in as always on screen, so the model publishes its meters as it does
/// while the main window shows.
struct ShownPreview final : divezuz::PreviewHub {
    void setFrameRateCap(int) override {}
    void recomputePreviewDemand() override {}
    bool hasVisiblePreview() const override { return true; }
};

struct Ours {
    double cpuPercent = 0;
    double baselinePercent = 0;
    double p50 = 0;
    double p99 = 0;
};

Ours measureStrips(int strips) {
    testing::TempDir root("divezuz-bench-mixer");
    qt::QtMainQueue queue;
    AppModelOptions options;
    options.dataFolder = root / "data";
    options.renderer = ImageContext::Renderer::cpu;
    options.keyStore = std::make_shared<InMemoryKeyStore>();
    options.services.preview = std::make_shared<ShownPreview>();
    auto model = AppModel::make(queue, options);
    qt::QtAppModel qtModel(model);
    SceneCollection collection = model->collection();
    collection.sources.clear();
    for (StudioScene& scene : collection.scenes)
        scene.items.clear();
    for (int i = 0; i < strips; ++i) {
        SourceDescriptor tone(Uuid::random(), "Tone " + std::to_string(i + 1), SourceKind::tone);
        tone.tone = ToneSettings{220.0 + 20.0 * i, -12.0 - (i % 12)};
        collection.sources.push_back(tone);
    }
    model->setCollectionUnrecorded(collection);
    QTest::qWait(1500);

    Ours ours;
    ours.baselinePercent = mainThreadPercentOver(span);

    // Every strip on screen at once, in up to three columns of wide rows.
    Host host;
    auto* grid = new QGridLayout(&host);
    grid->setSpacing(4);
    grid->setContentsMargins(4, 4, 4, 4);
    const int columns = strips <= 20 ? 1 : strips <= 40 ? 2 : 3;
    const int perColumn = (strips + 1 + columns - 1) / columns;
    std::vector<QWidget*> rows{new mixer::MasterRow(qtModel, &host)};
    for (const SourceDescriptor& source : model->mixerSources())
        rows.push_back(new mixer::ChannelRow(qtModel, source, true, &host));
    for (std::size_t i = 0; i < rows.size(); ++i)
        grid->addWidget(rows[i], int(i) % perColumn, int(i) / perColumn);
    host.resize(630 * columns, std::min(1075, 8 + 48 * perColumn));
    host.show();
    if (!QTest::qWaitForWindowExposed(&host)) return ours;
    QTest::qWait(1500);
    host.repaintMs.clear();
    ours.cpuPercent = mainThreadPercentOver(span);
    ours.p50 = host.percentile(0.5);
    ours.p99 = host.percentile(0.99);
    host.hide();
    model->shutdown();
    return ours;
}

/// ffmpeg drawing `strips` volume meters of tones at the same levels, 30 pictures a second, paced to
/// real time: its CPU over the span.
double ffmpegPercent(int strips) {
    std::string graph;
    std::string inputs;
    for (int i = 0; i < strips; ++i) {
        graph += "sine=frequency=" + std::to_string(220 + 20 * i) +
                 ":sample_rate=48000,volume=" + std::to_string(-12 - (i % 12)) +
                 "dB,aformat=channel_layouts=stereo,showvolume=r=30:w=400:h=10[v" + std::to_string(i) + "];";
        inputs += "[v" + std::to_string(i) + "]";
    }
    graph += inputs + "vstack=inputs=" + std::to_string(strips) + ",realtime[out]";
    testing::TempDir dir("divezuz-bench-showvolume");
    testing::Process ffmpeg({"ffmpeg", "-hide_banner", "-nostats", "-filter_complex", graph, "-map", "[out]",
                             "-t", "30", "-f", "null", "-"},
                            {}, dir / "ffmpeg.log");
    QTest::qWait(1500);
    const double before = processCPUSeconds(ffmpeg.pid());
    QTest::qWait(static_cast<int>(std::chrono::milliseconds(span).count()));
    const double after = processCPUSeconds(ffmpeg.pid());
    ffmpeg.stop();
    return (after - before) / std::chrono::duration<double>(span).count() * 100.0;
}

void MixerStrips(benchmark::State& state) {
    if (!display().app) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const int strips = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const Ours ours = measureStrips(strips);
        const double theirs = ffmpegPercent(strips);
        state.counters["main_cpu_pct"] = ours.cpuPercent;
        state.counters["main_cpu_no_strips_pct"] = ours.baselinePercent;
        state.counters["repaint_p50_ms"] = ours.p50;
        state.counters["repaint_p99_ms"] = ours.p99;
        state.counters["ffmpeg_showvolume_cpu_pct"] = theirs;
        state.counters["cpu_ratio"] = theirs > 0 ? ours.cpuPercent / theirs : 0;
    }
}

void MixerThreadBeep(benchmark::State& state) {
    AudioMixer mixer;
    AudioChannelSettings settings;
    settings.global = true;
    // The test pattern's source: a 20 ms beep at 1 kHz, -6 dBFS, every second.
    mixer.setSource(std::make_shared<ToneSource>(Uuid::random(), 1000, -6, 0.02), settings);
    // 375 blocks are 8 s of audio exactly, so every iteration holds the same eight beeps.
    constexpr int blocks = 375;
    constexpr double audioSeconds = blocks * double(AudioMixer::blockFrames) / AudioMixer::sampleRate;
    std::int64_t position = 0;
    std::vector<float> track(2 * AudioMixer::blockFrames);
    double cpu = 0;
    for (auto _ : state) {
        const double before = threadCPUSeconds();
        for (int b = 0; b < blocks; ++b) {
            mixer.renderBlock(position);
            // The stream's encoder takes track 1 behind the block.
            mixer.trackRing(1).read(track.data(), AudioMixer::blockFrames,
                                    position - mixer.masterLatencyFrames());
            position += AudioMixer::blockFrames;
        }
        cpu += threadCPUSeconds() - before;
        benchmark::DoNotOptimize(track.data());
    }
    state.counters["cpu_us_per_audio_s"] = cpu / (double(state.iterations()) * audioSeconds) * 1e6;
}

BENCHMARK(MixerThreadBeep)->Unit(benchmark::kMillisecond);

BENCHMARK(MixerStrips)->Arg(8)->Arg(32)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
