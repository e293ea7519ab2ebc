// Chat merge cost: one message per ingest into a full hub (500) whose feed is attached, in time order and
// with one message in ten arriving late, beside a Boost.MultiIndex store (unique hashed id + ordered
// timestamp, trimmed at 500, a snapshot of the same kind handed on) in the same run. Compare the
// items-per-second columns of the pairs.

#include "VavirAzozuzOda/services/ChatFeed.h"
#include "VavirAzozuzOda/services/ChatHub.h"
#include "platform/dispatch/VirtualMainQueue.h"

#include <benchmark/benchmark.h>
#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>

namespace divezuz {
namespace {

constexpr int capacity = 500;

std::vector<ChatMessage> stream(std::size_t count, bool lateTenth) {
    std::vector<ChatMessage> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        double t = static_cast<double>(i);
        if (lateTenth && i % 10 == 9) t -= 40; // arrives 40 messages late
        out.push_back(
            ChatMessage{"tw:" + std::to_string(i), ChatPlatform::twitch, "viewer" + std::to_string(i % 97),
                        "a chat line of ordinary length, with an emote or two", Date{t}, "#1E90FF"});
    }
    return out;
}

void BM_ChatHubIngest(benchmark::State& state) {
    const bool late = state.range(0) != 0;
    const auto messages = stream(200'000, late);
    VirtualMainQueue main;
    auto hub = std::make_shared<ChatHub>(capacity);
    auto feed = ChatFeed::make(hub, main);
    std::size_t i = 0;
    for (std::size_t k = 0; k < capacity; ++k)
        hub->ingest({messages[i++]});
    main.runUntilIdle();
    for (auto _ : state) {
        if (i == messages.size()) {
            state.PauseTiming();
            hub->clear();
            i = 0;
            state.ResumeTiming();
        }
        hub->ingest({messages[i++]});
        main.runUntilIdle(); // the feed's main-queue update is part of every message's cost
    }
    benchmark::DoNotOptimize(feed->messages().size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChatHubIngest)->Arg(0)->Arg(1)->ArgNames({"late10pct"});

namespace mi = boost::multi_index;
struct ByID {};
struct ByTime {};
using MultiIndexStore = mi::multi_index_container<
    ChatMessage,
    mi::indexed_by<
        mi::hashed_unique<mi::tag<ByID>, mi::member<ChatMessage, std::string, &ChatMessage::id>>,
        mi::ordered_non_unique<mi::tag<ByTime>, mi::member<ChatMessage, Date, &ChatMessage::timestamp>>>>;

void BM_MultiIndexIngest(benchmark::State& state) {
    const bool late = state.range(0) != 0;
    const auto messages = stream(200'000, late);
    MultiIndexStore store;
    std::size_t i = 0;
    std::shared_ptr<const std::vector<ChatMessage>> handedOn;
    const auto ingest = [&](const ChatMessage& m) {
        if (!store.insert(m).second) return;
        auto& byTime = store.get<ByTime>();
        while (store.size() > static_cast<std::size_t>(capacity))
            byTime.erase(byTime.begin());
        handedOn = std::make_shared<const std::vector<ChatMessage>>(byTime.begin(), byTime.end());
    };
    for (std::size_t k = 0; k < capacity; ++k)
        ingest(messages[i++]);
    for (auto _ : state) {
        if (i == messages.size()) {
            state.PauseTiming();
            store.clear();
            i = 0;
            state.ResumeTiming();
        }
        ingest(messages[i++]);
    }
    benchmark::DoNotOptimize(handedOn->size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MultiIndexIngest)->Arg(0)->Arg(1)->ArgNames({"late10pct"});

} // namespace
} // namespace divezuz
