// The page-audio bridge in real pages (WebKitGTK under Xvfb, sound through a private PipeWire):
// what each kind of page posts over the bridge, recorded as it arrives.

#include "VavirAzozuzOda/browser/BrowserRenderer.h"
#include "VavirAzozuzOda/tests/ToneAnalysis.h"
#include "VavirAzozuzOda/tests/WebPageEnvironment.h"
#include "platform/foundation/Bytes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace divezuz {
namespace {

using namespace std::chrono_literals;
using testing::WebPageEnvironment;

// One block of captured sound. `index` is the position of its first frame in the stream `sid`, so
// the next block without a gap starts at index + frames. `left` is the first channel scaled to
// about -1 to 1.
struct Batch {
    std::string sid;
    int rate = 0;
    std::int64_t index = 0;
    int frames = 0;
    std::vector<float> left;
};

// `frame` is the token of the page frame that sent the status; the sid of a stream from that frame
// begins with the same token, up to the first dot.
struct Status {
    std::string kind;
    std::string frame;
    nlohmann::json data;
};

/// Everything the page posted, sorted by form.
struct Recording {
    std::vector<Batch> batches;
    std::vector<Status> statuses;
    std::vector<std::string> notes; ///< the test pages' own "T|" messages
    // Messages that arrived without text or did not decode as a batch.
    int unreadable = 0;

    // Sorts a message by its prefix: "T|" is a note, "S|" is followed by JSON, and the rest is
    // read as a batch of the form sid|rate|index|frames|base64. A batch that fails to decode is
    // counted and dropped whole, so no half-filled entry reaches the checks.
    void take(const std::optional<std::string>& message) {
        if (!message) {
            ++unreadable;
            return;
        }
        const std::string& text = *message;
        if (text.rfind("T|", 0) == 0) {
            notes.push_back(text.substr(2));
        } else if (text.rfind("S|", 0) == 0) {
            auto json = nlohmann::json::parse(text.substr(2), nullptr, false);
            statuses.push_back(
                {json.value("k", ""), json.value("f", ""), json.contains("d") ? json["d"] : nullptr});
        } else {
            std::vector<std::string> fields;
            std::size_t at = 0;
            // Four bars end the four header fields; what follows the last one, from `at` on, is
            // the payload.
            for (int i = 0; i < 4; ++i) {
                auto bar = text.find('|', at);
                if (bar == std::string::npos) {
                    ++unreadable;
                    return;
                }
                fields.push_back(text.substr(at, bar - at));
                at = bar + 1;
            }
            Batch batch{fields[0], std::stoi(fields[1]), std::stoll(fields[2]), std::stoi(fields[3]), {}};
            auto bytes = base64Decode(std::string_view(text).substr(at));
            // A frame is two 16-bit samples, 4 bytes, so 2048 frames must decode to exactly 8192
            // bytes. This check is also what keeps the indexing below in range.
            if (!bytes || bytes->size() != std::size_t(batch.frames) * 4) {
                ++unreadable;
                return;
            }
            for (int i = 0; i < batch.frames; ++i) {
                // The low byte comes first. Bytes FF 7F make 0x7FFF, which is 32767 and scales to
                // 1.0; the cast to int16_t gives values from 0x8000 up their negative sign. Bytes
                // 4i + 2 and 4i + 3, the second channel, are left out.
                const auto lo = (*bytes)[std::size_t(4 * i)], hi = (*bytes)[std::size_t(4 * i + 1)];
                batch.left.push_back(float(std::int16_t(lo | (hi << 8))) / 32767.f);
            }
            batches.push_back(std::move(batch));
        }
    }
    // The pointers lead into `statuses`, and another message may move its elements. Use the result
    // before the event loop runs again, and ask anew afterwards.
    std::vector<const Status*> of(const std::string& kind) const {
        std::vector<const Status*> out;
        for (const auto& s : statuses)
            if (s.kind == kind) out.push_back(&s);
        return out;
    }
};

class PageAudioBridgeIntegration : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(env.ok()) << env.error(); }
    void TearDown() override { stop(); }

    void start(const std::string& url, bool pageAudio = true) {
        // The old page goes first and the recording is emptied after it, so messages that still
        // arrive while it closes do not end up in the new page's recording.
        stop();
        recording = Recording{};
        BrowserSettings settings{url, 320, 240, 10};
        settings.pageAudio = pageAudio;
        store = BrowserFrameStore::make({320, 240});
        // The callback writes to the fixture's `recording`, so the renderer has to be stopped
        // before the fixture goes away; TearDown() does that even when a test ends early on an
        // assertion.
        renderer = BrowserRenderer::make(settings, store, BrowserHostStyle::cornerPixel, env.pages(),
                                         [this](std::optional<std::string> m) { recording.take(m); });
        renderer->start();
    }
    void stop() {
        if (renderer) renderer->stop();
        renderer.reset();
        // The predicate is never true, so this runs the event loop for the full 100 ms after the
        // renderer is released. It works without a renderer too, as on the first start().
        env.runUntil([] { return false; }, 100ms);
    }
    // Messages arrive while the event loop runs, so the tests wait through here rather than
    // sleeping. Returns false when the time is up before `done` holds.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
        return env.runUntil(done, timeout);
    }
    void runFor(std::chrono::milliseconds span) {
        env.runUntil([] { return false; }, span);
    }
    // Turns the asynchronous script call into a blocking one by running the event loop until the
    // answer is in. A script error or 30 s without an answer yields "{}", an object without
    // "media", so a caller that polls simply tries again.
    std::string report() {
        std::optional<std::string> answer;
        renderer->page()->evaluateScript(
            "window.__rurezovAudio.report()",
            [&](std::expected<std::string, std::string> r) { answer = r ? *r : "{}"; });
        waitFor([&] { return answer.has_value(); }, 30s);
        return answer.value_or("{}");
    }

    WebPageEnvironment& env = WebPageEnvironment::shared();
    std::shared_ptr<BrowserFrameStore> store;
    std::shared_ptr<BrowserRenderer> renderer;
    Recording recording;
};

/// The longest run of a stream's batches that follow each other without a gap, joined.
std::vector<float> longestRun(const std::vector<Batch>& batches, const std::string& sid, int* count) {
    std::vector<const Batch*> mine;
    // Streams are kept apart and stay in order of arrival, which the comparison of neighbours
    // below depends on.
    for (const auto& b : batches)
        if (b.sid == sid) mine.push_back(&b);
    std::size_t bestFirst = 0, bestLength = 0;
    for (std::size_t first = 0; first < mine.size();) {
        std::size_t end = first + 1;
        // With batches of 2048 frames at 0, 2048 and 6144, the first two form a run; the third
        // should have started at 4096 and begins a run of its own.
        while (end < mine.size() && mine[end]->index == mine[end - 1]->index + mine[end - 1]->frames)
            ++end;
        // The strict comparison keeps the earliest of several equally long runs. A sid without
        // batches leaves the length at 0 and gives an empty result.
        if (end - first > bestLength) {
            bestFirst = first;
            bestLength = end - first;
        }
        first = end;
    }
    std::vector<float> out;
    for (std::size_t i = bestFirst; i < bestFirst + bestLength; ++i)
        out.insert(out.end(), mine[i]->left.begin(), mine[i]->left.end());
    *count = int(bestLength);
    return out;
}

TEST_F(PageAudioBridgeIntegration, WhatEachPagePosts) {
    env.write("tone48.html", WebPageEnvironment::tonePage(0, 440));
    env.write("tone44.html", WebPageEnvironment::tonePage(44100, 440));
    // The context runs and its oscillator is connected, but at a gain of 0: the page should
    // announce its context and post no sound.
    env.write("silence.html", R"(<!doctype html><html><body><script>
var ctx = new AudioContext(); var g = ctx.createGain(); g.gain.value = 0;
var osc = ctx.createOscillator(); osc.connect(g); g.connect(ctx.destination); osc.start();
</script></body></html>)");
    // The page's notes go through the same message handler as the bridge's own messages, which is
    // how they reach take().
    env.write("speech.html", R"(<!doctype html><html><body><script>
function note(t) { webkit.messageHandlers.rurezovAudio.postMessage('T|' + t); }
if (!window.speechSynthesis) note('no speech'); else {
  var u = new SpeechSynthesisUtterance('hello'); u.onend = function () { note('ended'); };
  speechSynthesis.speak(u);
}
</script></body></html>)");
    // Both outcomes of loading the module post a note, so a wrong one shows up as a failed
    // comparison and not as a timeout.
    env.write("scheme.html", R"(<!doctype html><html><body><script>
function note(t) { webkit.messageHandlers.rurezovAudio.postMessage('T|' + t); }
var ctx = new AudioContext();
ctx.audioWorklet.addModule('rurezov-audio://capture/other.js').then(
  function () { note('other loaded'); }, function () { note('other failed'); });
</script></body></html>)");

    // `enough` is polled while the page runs and decides when to stop waiting; `check` runs once
    // after that, on the finished recording.
    struct Row {
        std::string name;
        std::string url;
        bool pageAudio;
        std::function<bool(const Recording&)> enough;
        std::function<void(const Recording&)> check;
    };
    // Used for the failure message, where an empty string means that no context was reported.
    auto ctxMode = [](const Recording& r) {
        auto ctx = r.of("ctx");
        return ctx.empty() ? std::string() : ctx[0]->data.value("m", "");
    };
    auto toneCheck = [&](int rate, const std::string& mode) {
        // Captured by value: the rate and mode are parameters that no longer exist when the row's
        // check runs.
        return [=](const Recording& r) {
            auto ctx = r.of("ctx");
            ASSERT_EQ(ctx.size(), 1u);
            EXPECT_EQ(ctx[0]->data.value("m", ""), mode);
            EXPECT_EQ(ctx[0]->data.value("r", 0), rate);
            const std::string sid = ctx[0]->data.value("s", "");
            // Ties the stream to the frame that announced it: the sid up to the dot is that
            // frame's token.
            EXPECT_EQ(sid.substr(0, sid.find('.')), ctx[0]->frame);
            for (const auto& b : r.batches) {
                EXPECT_EQ(b.sid, sid);
                EXPECT_EQ(b.rate, rate);
                EXPECT_EQ(b.frames, 2048);
            }
            int joined = 0;
            auto samples = longestRun(r.batches, sid, &joined);
            // The same number of batches the row waited for. They hold 15 * 2048 = 30,720 frames,
            // 0.64 s at 48 kHz, which is enough to measure frequency and level.
            EXPECT_GE(joined, 15) << "batches follow each other frame for frame";
            EXPECT_NEAR(testing::zeroCrossingFrequency(samples, rate), 440, 1);
            // The tone is expected at half of full scale, about -6.02 dB.
            EXPECT_NEAR(testing::toneLevelDb(samples, 440, rate), 20 * std::log10(0.5), 0.1);
            EXPECT_EQ(r.unreadable, 0);
        };
    };
    // A page the loaded machine starves now and then skips frames: wait for a long enough run.
    auto contiguousBatches = [](int n) {
        return [n](const Recording& r) {
            if (r.batches.empty()) return false;
            int joined = 0;
            longestRun(r.batches, r.batches.back().sid, &joined);
            return joined >= n;
        };
    };
    const std::vector<Row> rows = {
        {"48 kHz from http", env.origin(0) + "/tone48.html", true, contiguousBatches(15),
         toneCheck(48000, "worklet-blob")},
        {"44.1 kHz from http", env.origin(0) + "/tone44.html", true, contiguousBatches(15),
         toneCheck(44100, "worklet-blob")},
        {"48 kHz from a file", env.fileURL("tone48.html"), true, contiguousBatches(15),
         toneCheck(48000, "worklet-scheme")},
        {"capture off", env.origin(0) + "/tone48.html", false,
         [](const Recording& r) { return !r.of("ctx").empty(); },
         [](const Recording& r) { EXPECT_TRUE(r.batches.empty()); }},
        {"silence", env.origin(0) + "/silence.html", true,
         [](const Recording& r) { return !r.of("ctx").empty(); },
         [](const Recording& r) {
             EXPECT_TRUE(r.batches.empty());
             EXPECT_EQ(r.statuses.size(), 1u) << "only \"ctx\"";
         }},
        {"speech", env.origin(0) + "/speech.html", true, [](const Recording& r) { return !r.notes.empty(); },
         [](const Recording& r) {
             // The skip returns from this lambda, not from the test, so the loop goes on to the
             // remaining row.
             if (r.notes[0] == "no speech") GTEST_SKIP() << "this WebKit has no speech synthesis";
             EXPECT_EQ(r.of("tts").size(), 1u);
             EXPECT_EQ(r.notes[0], "ended") << "the page hears the end without anything spoken";
         }},
        {"other path on the scheme", env.origin(0) + "/scheme.html", true,
         [](const Recording& r) { return !r.notes.empty(); },
         [](const Recording& r) { EXPECT_EQ(r.notes[0], "other failed"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        start(row.url, row.pageAudio);
        const bool done = waitFor([&] { return row.enough(recording); });
        // A failed wait leaves the test at once, and later rows do not run; the message tells how
        // far the page got.
        ASSERT_TRUE(done) << "mode " << ctxMode(recording) << ", " << recording.batches.size() << " batches, "
                          << recording.statuses.size() << " statuses";
        // Some more time for what must not come.
        runFor(700ms);
        row.check(recording);
        stop();
    }
}

TEST_F(PageAudioBridgeIntegration, AnIframeOfAnotherOriginHasItsOwnTokenAndFollowsTheSwitch) {
    env.write("tone48.html", WebPageEnvironment::tonePage(0, 440));
    // The outer page opens a context but plays nothing through it, so the batches must come from
    // the iframe. That is why the first batch's sid can stand for the iframe's token below.
    env.write("framed.html", fmt::format(R"(<!doctype html><html><body><script>
var own = new AudioContext();
</script><iframe src="{}/tone48.html"></iframe></body></html>)",
                                         env.origin(1)));
    start(env.origin(0) + "/framed.html");
    ASSERT_TRUE(waitFor([&] { return recording.batches.size() >= 5 && recording.of("ctx").size() >= 2; }));
    std::set<std::string> tokens;
    for (const auto* ctx : recording.of("ctx"))
        tokens.insert(ctx->frame);
    EXPECT_EQ(tokens.size(), 2u) << "each frame draws its own token";
    const std::string framed = recording.batches[0].sid.substr(0, recording.batches[0].sid.find('.'));
    EXPECT_TRUE(tokens.contains(framed));

    // Starts from the current settings and changes one switch, so a difference in what the page
    // does can come from nothing else.
    BrowserSettings off = renderer->settings();
    off.pageAudio = false;
    renderer->apply(off);
    ASSERT_TRUE(waitFor([&] {
        for (const auto* s : recording.of("enabled"))
            if (s->frame == framed && s->data == false) return true;
        return false;
    })) << "the iframe hears the switch from its parent";
    // Lets batches already on their way arrive before the count is taken. A batch at 48 kHz lasts
    // about 43 ms, so a capture still running would add some 23 in the following second.
    runFor(300ms);
    const auto batches = recording.batches.size();
    runFor(1s);
    EXPECT_EQ(recording.batches.size(), batches) << "no batch after the switch";
    // The switch has to reach the running page; a reload would silence the old stream as well and
    // prove nothing.
    EXPECT_EQ(renderer->loads(), 1);
}

TEST_F(PageAudioBridgeIntegration, MediaOfAnotherOriginIsMutedAndReportedOnce) {
    // Five seconds of a 440 Hz tone at half level on both channels; the page loops it, so it is
    // still playing however long the waits below take.
    ASSERT_TRUE(testing::makeToneFile(env.root() / "tone.wav", "0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t)", 5,
                                      48000, "pcm_s16le"));
    const std::string media = env.origin(1) + "/tone.wav";
    env.write("foreign.html", fmt::format(R"(<!doctype html><html><body>
<audio id="a" src="{}" autoplay loop></audio></body></html>)",
                                          media));
    start(env.origin(0) + "/foreign.html");
    ASSERT_TRUE(waitFor([&] { return !recording.of("cross").empty(); }));
    // The report comes when the element is adopted; it starts playing once enough of the file has
    // arrived, which on a loaded machine can take a while.
    nlohmann::json state;
    const bool playing = waitFor([&] {
        // Parsing without exceptions gives a discarded value on bad input, for which contains() is
        // false, so an unusable answer means another try.
        state = nlohmann::json::parse(report(), nullptr, false);
        return state.contains("media") && state["media"].size() == 1 && state["media"][0]["paused"] == false;
    });
    ASSERT_TRUE(playing) << "it plays, unheard: " << state.dump();
    // Time for a second report or a stray batch to turn up; the two checks that follow depend on
    // it.
    runFor(1500ms);
    auto cross = recording.of("cross");
    ASSERT_EQ(cross.size(), 1u);
    EXPECT_EQ(cross[0]->data, media);
    EXPECT_TRUE(recording.batches.empty()) << "its sound cannot be captured";
    // Asked again, since the earlier state dates from before the wait: the element must still be
    // playing now.
    state = nlohmann::json::parse(report(), nullptr, false);
    ASSERT_EQ(state["media"].size(), 1u) << state.dump();
    EXPECT_EQ(state["media"][0]["muted"], true);
    EXPECT_EQ(state["media"][0]["crossOrigin"], true);
    EXPECT_EQ(state["media"][0]["paused"], false) << "it keeps playing, unheard";
}

} // namespace
} // namespace divezuz
