/*
 * Pins down how batches of chat messages become one bounded list in time order, and how that list
 * reaches a feed on the main queue. The hub merges a batch and calls its handler with a snapshot
 * before ingest returns, so the hub tests check at once. The feed copies the hub's list when it is
 * made and afterwards follows only as the main queue runs, so its test has to run the virtual
 * queue between a change and the check. The last test covers platform names and a message's JSON.
 */
#include "VavirAzozuzOda/services/ChatHub.h"
#include "VavirAzozuzOda/services/ChatFeed.h"
#include "VavirAzozuzOda/services/ServicesJson.h"
#include "platform/dispatch/VirtualMainQueue.h"
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

using namespace divezuz;

namespace {

// Author and text are fixed, so messages differ only by identifier and time, the two things that
// decide merging.
ChatMessage at(std::string id, double t) {
    return ChatMessage{std::move(id), ChatPlatform::twitch, "a", "t", Date{t}, {}};
}

std::vector<std::string> ids(const std::vector<ChatMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages)
        out.push_back(m.id);
    return out;
}

} // namespace

TEST(ChatHub, MergesInTimeOrderWithoutDuplicatesAndTrimsTheOldest) {
    struct Case {
        const char* name;
        int capacity;
        std::vector<std::vector<ChatMessage>> batches;
        std::vector<std::string> held;
        int handlerCalls;
    };
    // The handler is called once for each batch that brings a new identifier, even if the message
    // is trimmed at once. In the last row, with capacity 1, b at time 2 pushes out a; a at time 3
    // then counts as new and pushes out b, which makes 3 calls.
    const Case cases[] = {
        {"in order", 10, {{at("a", 1), at("b", 2)}, {at("c", 3)}}, {"a", "b", "c"}, 2},
        {"equal timestamps go after",
         10,
         {{at("a", 1), at("b", 2), at("c", 2)}, {at("d", 2)}},
         {"a", "b", "c", "d"},
         2},
        {"older than all goes first", 10, {{at("a", 5), at("b", 6)}, {at("c", 1)}}, {"c", "a", "b"}, 2},
        {"duplicate within one list", 10, {{at("a", 1), at("a", 9)}}, {"a"}, 1},
        {"known ids only: no call", 10, {{at("a", 1)}, {at("a", 1)}, {}}, {"a"}, 1},
        {"capacity 0 keeps the newest", 0, {{at("a", 1), at("b", 2)}}, {"b"}, 1},
        {"older than a full hub: trimmed at once, still a call",
         2,
         {{at("a", 5), at("b", 6)}, {at("c", 1)}},
         {"a", "b"},
         2},
        {"trimmed ids are forgotten", 1, {{at("a", 1)}, {at("b", 2)}, {at("a", 3)}}, {"a"}, 3},
    };
    for (const auto& c : cases) {
        ChatHub hub(c.capacity);
        int calls = 0;
        ChatSnapshot last;
        hub.setOnChange([&](const ChatSnapshot& s) {
            ++calls;
            last = s;
        });
        for (const auto& batch : c.batches)
            hub.ingest(batch);
        EXPECT_EQ(ids(hub.messages()), c.held) << c.name;
        EXPECT_EQ(calls, c.handlerCalls) << c.name;
        if (last) {
            EXPECT_EQ(*last, hub.messages()) << c.name;
        }
    }
    // Capacities below 1 are raised to 1, which is also why capacity 0 above still holds one
    // message.
    ChatHub negative(-3);
    EXPECT_EQ(negative.capacity(), 1);
}

TEST(ChatHub, ClearAlwaysNotifies) {
    ChatHub hub(5);
    std::vector<std::size_t> sizes;
    hub.setOnChange([&](const ChatSnapshot& s) { sizes.push_back(s->size()); });
    // The hub is empty here, yet the handler is called, giving the first 0 in the list.
    hub.clear();
    hub.ingest({at("a", 1)});
    hub.clear();
    EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 1, 0}));
    hub.ingest({at("a", 1)}); // its id was forgotten
    EXPECT_EQ(hub.messages().size(), 1u);
    hub.setOnChange(nullptr);
    hub.clear();
    // The fourth size comes from the ingest just above; the clear after the handler was removed
    // adds none.
    EXPECT_EQ(sizes.size(), 4u);
}

TEST(ChatFeed, MirrorsTheHubOnTheMainQueueAndKeepsStatusLines) {
    VirtualMainQueue main;
    auto hub = std::make_shared<ChatHub>(2);
    // Taken in before the feed exists, so the feed can only know these by copying the hub's list
    // when it is made.
    hub->ingest({at("a", 5), at("b", 6)});
    auto feed = ChatFeed::make(hub, main);
    EXPECT_EQ(ids(feed->messages()), (std::vector<std::string>{"a", "b"}));
    std::vector<ChatFeed::Change> changes;
    feed->setObserver([&](ChatFeed::Change c) { changes.push_back(c); });

    hub->ingest({at("c", 7)});
    EXPECT_EQ(ids(feed->messages()), (std::vector<std::string>{"a", "b"})); // not before the main queue runs
    main.runUntilIdle();
    EXPECT_EQ(ids(feed->messages()), (std::vector<std::string>{"b", "c"}));
    // The hub does call its handler for this message, but the list is the same as before, so the
    // feed reports no second change.
    hub->ingest({at("old", 1)}); // trimmed at once: an equal list
    main.runUntilIdle();
    EXPECT_EQ(changes, std::vector<ChatFeed::Change>{ChatFeed::Change::messages});

    feed->setStatus(ChatPlatform::twitch, "connected");
    feed->setStatus(ChatPlatform::twitch, "connected");
    feed->setStatus(ChatPlatform::youtube, "polling");
    EXPECT_EQ(feed->status(), (std::map<ChatPlatform, std::string>{{ChatPlatform::youtube, "polling"},
                                                                   {ChatPlatform::twitch, "connected"}}));
    feed->setStatus(ChatPlatform::twitch, std::nullopt);
    EXPECT_EQ(feed->status().count(ChatPlatform::twitch), 0u);
    // One change came from the messages and four from the status calls: repeating "connected" and
    // removing the line each count.
    EXPECT_EQ(changes.size(), 5u);

    // A released feed stops mirroring; the hub keeps a handler that does nothing.
    hub->ingest({at("d", 8)});
    // The update for "d" is still queued when the feed goes away, so the queued work must cope
    // with a feed that no longer exists.
    feed.reset();
    main.runUntilIdle();
    EXPECT_TRUE(hub->onChange());
}

TEST(ChatMessage, PlatformsAndJson) {
    // The null pointer only selects the overload by its type.
    EXPECT_EQ(fromString("twitch", static_cast<ChatPlatform*>(nullptr)), ChatPlatform::twitch);
    EXPECT_EQ(fromString("Twitch", static_cast<ChatPlatform*>(nullptr)), std::nullopt);
    EXPECT_EQ(displayName(ChatPlatform::youtube), "YouTube");
    EXPECT_EQ(symbolName(ChatPlatform::twitch), "bubble.left.and.bubble.right");
    const ChatMessage colored{"tw:1", ChatPlatform::twitch, "A", "hi", Date{3}, "#FF0000"};
    EXPECT_EQ(decodeChatMessage(toJson(colored)), colored);
    auto plain = toJson(at("x", 1));
    // A message without a colour leaves the key out, while the text is required: once it is
    // erased, decoding gives nothing.
    EXPECT_FALSE(plain.contains("color"));
    plain.erase("text");
    EXPECT_FALSE(decodeChatMessage(plain));
}
