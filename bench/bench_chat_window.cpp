// The chat panel under a busy chat, on an Xvfb of the benchmark's own: 1,000 messages a second for five
// seconds arrive over a real EventSub link from the fake platform server, through the reader, hub and
// feed into the shown panel. Beside it, in the same run and from the same link, a plain QListView on a
// QStringListModel appending the same texts (trimmed to 500, scrolled to the bottom). Each reports the
// main thread's CPU per message, the time from a message's frame leaving the server to its row being in
// the list (p50, p99), and the ratios to the plain list.

#include "app/chat/ChatListModel.h"
#include "app/chat/ChatPanelView.h"
#include "app/qt/QtMainQueue.h"

#include "VavirAzozuzOda/services/ChatFeed.h"
#include "VavirAzozuzOda/services/TwitchClient.h"
#include "VavirAzozuzOda/services/TwitchEventSubChat.h"
#include "bench/BenchDisplay.h"
#include "platform/dispatch/ThreadMainQueue.h"
#include "tests/support/FakeAccountsPlatform.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>
#include <QListView>
#include <QStringListModel>
#include <QTest>

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace {

using namespace divezuz;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int rate = 1000;
constexpr auto span = 5s;
constexpr int total = rate * 5;

bench::BenchDisplay& display() {
    static bench::BenchDisplay shared(1280, 800, "bench_chat_window");
    return shared;
}

double threadCPUSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

/// When each message's frame went out, by its number.
struct SendTimes {
    /// Written by the sender, read on the main thread.
    std::vector<std::atomic<Clock::rep>> at = std::vector<std::atomic<Clock::rep>>(total);
    std::vector<double> latenciesMs;

    void sent(int n) { at[static_cast<std::size_t>(n)].store(Clock::now().time_since_epoch().count()); }
    void arrived(int n) {
        if (n < 0 || n >= total) return;
        const Clock::time_point sentAt{Clock::duration(at[static_cast<std::size_t>(n)].load())};
        latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sentAt).count());
    }
    double percentile(double p) {
        if (latenciesMs.empty()) return 0;
        std::sort(latenciesMs.begin(), latenciesMs.end());
        return latenciesMs[std::min(latenciesMs.size() - 1,
                                    static_cast<std::size_t>(p * latenciesMs.size()))];
    }
};

int numberOf(const std::string& id) {
    const auto colon = id.rfind('m');
    return colon == std::string::npos ? -1 : std::atoi(id.c_str() + colon + 1);
}

struct Result {
    double cpuMicrosPerMessage = 0;
    double p50 = 0, p99 = 0;
    std::size_t rows = 0;
};

/// One link, one reader; `deliver` takes each message on the reader's queue. Sends at `rate` for `span`
/// while the main thread runs its event loop, and measures the main thread.
Result drive(const std::function<void(ChatMessage)>& deliver, SendTimes& times,
             const std::function<std::size_t()>& rowsShown) {
    testing::FakeAccountsPlatform fake;
    HttpClientOptions options;
    options.loopbackPinDER = Bytes(fake.server.certificateDER());
    HTTPClient http;
    http.session = std::make_shared<HttpClient>(options);
    auto api = std::make_shared<const TwitchClient>("cid", TokenSource::fixed("tok"), http,
                                                    TwitchServices::at(fake.server.baseURL()));
    ThreadMainQueue readerQueue("twitch.eventsub");
    const Bytes pin(fake.server.certificateDER());
    auto reader =
        TwitchEventSubChat::make(chatSubscriber(api, "1", "1"), fake.server.webSocketBaseURL() + "/ws",
                                 readerQueue, [pin](const std::string& url, MainQueue& owner) {
                                     WebSocketOptions o;
                                     o.url = url;
                                     o.loopbackPinDER = pin;
                                     return makeWebSocketConnection(o, owner);
                                 });
    std::atomic<bool> connected{false};
    reader->start(deliver, [&](const std::string& status) {
        if (status == "connected") connected = true;
    });
    auto peer = fake.server.nextWebSocket();
    if (!peer) return {};
    peer->send(testing::FakeAccountsPlatform::welcome("S1"));
    const auto welcomed = Clock::now() + 10s;
    while (!connected && Clock::now() < welcomed)
        QTest::qWait(5);
    if (!connected) return {};

    std::vector<std::string> frames(total);
    for (int i = 0; i < total; ++i) {
        char stamp[40];
        std::snprintf(stamp, sizeof stamp, "2026-01-01T10:%02d:%02d.%03dZ", (i / rate) / 60 % 60,
                      (i / rate) % 60, i % rate);
        frames[i] = testing::FakeAccountsPlatform::twitchChat(
            "m" + std::to_string(i), "viewer" + std::to_string(i % 97),
            "a chat line of ordinary length, with an emote or two " + std::to_string(i), stamp, "#1E90FF");
    }
    const double cpuBefore = threadCPUSeconds();
    std::thread sender([&] {
        const auto start = Clock::now();
        for (int i = 0; i < total; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1'000'000 / rate));
            times.sent(i);
            peer->send(frames[i]);
        }
    });
    const auto deadline = Clock::now() + span + 1s;
    while (Clock::now() < deadline)
        QTest::qWait(10);
    sender.join();
    const double cpu = threadCPUSeconds() - cpuBefore;
    reader->stop();
    QTest::qWait(50);
    Result r;
    r.cpuMicrosPerMessage = cpu * 1e6 / total;
    r.p50 = times.percentile(0.5);
    r.p99 = times.percentile(0.99);
    r.rows = rowsShown();
    return r;
}

void ChatWindowAtAThousandMessagesASecond(benchmark::State& state) {
    if (!display().app) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    for (auto _ : state) {
        qt::QtMainQueue main;

        // The studio's panel: reader → hub → feed → list, once per frame.
        SendTimes oursTimes;
        auto hub = std::make_shared<ChatHub>(500);
        auto feed = ChatFeed::make(hub, main);
        chat::ChatPanelView panel(feed, true);
        panel.resize(360, 560);
        panel.show();
        (void)QTest::qWaitForWindowExposed(&panel);
        QObject::connect(&panel.listModel(), &QAbstractItemModel::rowsInserted, &panel,
                         [&](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 oursTimes.arrived(numberOf(panel.listModel().message(row).id));
                         });
        const Result ours = drive([hub](ChatMessage m) { hub->ingest({std::move(m)}); }, oursTimes,
                                  [&] { return static_cast<std::size_t>(panel.listModel().rowCount()); });
        panel.hide();

        // The plain list: each message appended on the main thread as it comes, trimmed to 500.
        SendTimes plainTimes;
        QStringListModel strings;
        QListView plain;
        plain.setModel(&strings);
        plain.resize(360, 560);
        plain.show();
        (void)QTest::qWaitForWindowExposed(&plain);
        const Result reference = drive(
            [&main, &strings, &plain, &plainTimes](ChatMessage m) {
                main.post([&strings, &plain, &plainTimes, m = std::move(m)] {
                    const int row = strings.rowCount();
                    strings.insertRows(row, 1);
                    strings.setData(strings.index(row), QString::fromStdString(m.author + "  " + m.text));
                    if (strings.rowCount() > 500) strings.removeRows(0, strings.rowCount() - 500);
                    plain.scrollToBottom();
                    plainTimes.arrived(numberOf(m.id));
                });
            },
            plainTimes, [&] { return static_cast<std::size_t>(strings.rowCount()); });

        state.counters["cpu_us_per_msg"] = ours.cpuMicrosPerMessage;
        state.counters["frame_to_row_p50_ms"] = ours.p50;
        state.counters["frame_to_row_p99_ms"] = ours.p99;
        state.counters["rows"] = static_cast<double>(ours.rows);
        state.counters["plain_cpu_us_per_msg"] = reference.cpuMicrosPerMessage;
        state.counters["plain_p50_ms"] = reference.p50;
        state.counters["plain_p99_ms"] = reference.p99;
        state.counters["cpu_ratio"] =
            reference.cpuMicrosPerMessage > 0 ? ours.cpuMicrosPerMessage / reference.cpuMicrosPerMessage : 0;
    }
}
BENCHMARK(ChatWindowAtAThousandMessagesASecond)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
