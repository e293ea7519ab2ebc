// Text rendering cost: a styled lower third (wrapped, outlined, with a blurred shadow) at the text
// source's scale, a long ticker strip, the per-frame composition of a scrolling ticker, and the test
// signal's small timecode label, drawn afresh ten times a second.

#include "VavirAzozuzOda/sources/TextRasterizer.h"
#include "VavirAzozuzOda/sources/TextSource.h"

#include "VavirAzozuzOda/sources/TestPatternSource.h"

#include <benchmark/benchmark.h>

namespace divezuz {
namespace {

TextStyle lowerThird() {
    TextStyle style("Divezuz live — the evening news with a rather long headline", 48, "#FFFFFF",
                    std::string("#000000B3"));
    style.wrapWidth = 700;
    style.outlineWidth = 2;
    style.shadow = TextShadow{};
    return style;
}

void BM_RenderLowerThird(benchmark::State& state) {
    TextStyle style = lowerThird();
    for (auto _ : state)
        benchmark::DoNotOptimize(TextRasterizer::render(style, 2));
}
BENCHMARK(BM_RenderLowerThird)->Unit(benchmark::kMillisecond);

void BM_RenderTickerStrip(benchmark::State& state) {
    TextStyle style = lowerThird();
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "Markets close higher as the studio goes live  ";
    for (auto _ : state)
        benchmark::DoNotOptimize(TextRasterizer::renderStrip(style, text, 2, 4096));
}
BENCHMARK(BM_RenderTickerStrip)->Unit(benchmark::kMillisecond);

void BM_TickerFrameRecipe(benchmark::State& state) {
    TextStyle style = lowerThird();
    style.ticker = TickerSettings{true, 120, 1600, 160};
    TextSource source(Uuid::random(), style, 2, {});
    SourceTime time;
    std::int64_t n = 0;
    for (auto _ : state) {
        time.pts = MediaTime(n++, 60);
        benchmark::DoNotOptimize(source.image(time));
    }
}
BENCHMARK(BM_TickerFrameRecipe)->Unit(benchmark::kMicrosecond);

void BM_RenderTimecodeLabel(benchmark::State& state) {
    std::int64_t tenths = 0;
    for (auto _ : state) {
        TextStyle style(TestPatternSource::labelText(double(tenths++) / 10), 40, "#FFFFFF",
                        std::string("#000000CC"));
        benchmark::DoNotOptimize(TextRasterizer::render(style, 1));
    }
}
BENCHMARK(BM_RenderTimecodeLabel)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace divezuz
