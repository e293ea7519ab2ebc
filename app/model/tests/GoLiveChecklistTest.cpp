#include "app/model/GoLiveChecklist.h"

#include <gtest/gtest.h>

using namespace divezuz;

namespace {

constexpr Date now{800'000'000};

Destination dest(Platform platform, bool enabled = true) {
    Destination d(Uuid::random(), platform, std::nullopt, std::string("rtmps://ingest.example.com/live"),
                  enabled);
    return d;
}

ChecklistInput input(std::vector<Destination> destinations) {
    ChecklistInput in;
    in.destinations = std::move(destinations);
    in.key = [](const Uuid&) { return std::optional<std::string>("live_key"); };
    in.now = now;
    in.lastSpeedTest = UploadSpeedResult{100, 120, 26, now};
    return in;
}

std::vector<std::string> ids(const std::vector<ChecklistItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        auto dash = item.id.find('-');
        out.push_back(dash == std::string::npos || item.id == "o-none" ? item.id
                                                                       : item.id.substr(0, dash + 1));
    }
    return out;
}

const ChecklistItem* find(const std::vector<ChecklistItem>& items, std::string_view prefix) {
    for (const auto& item : items)
        if (item.id.starts_with(prefix)) return &item;
    return nullptr;
}

} // namespace

TEST(GoLiveChecklist, RowsInOrder) {
    using V = std::vector<std::string>;
    auto in = input({});
    EXPECT_EQ(ids(goLiveChecklist(in)), V{"dest"});
    in.updateOk = false;
    EXPECT_EQ(ids(goLiveChecklist(in)), (V{"update", "dest"}));
    EXPECT_EQ(goLiveChecklist(in)[0].level, ChecklistItem::Level::block);

    auto rec = input({});
    rec.recordingEnabled = true;
    rec.recordingMinutesLeft = 59.4;
    EXPECT_EQ(ids(goLiveChecklist(rec)), V{"disk"});
    EXPECT_EQ(goLiveChecklist(rec)[0].title, "Recording disk: about 59 min left");
    rec.recordingMinutesLeft = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(goLiveChecklist(rec).empty());

    // One destination that does not take portrait, one that does.
    auto kick = dest(Platform::kick), custom = dest(Platform::custom);
    auto mixed = input({kick, custom});
    mixed.orientation = CanvasID::vertical;
    auto items = goLiveChecklist(mixed);
    EXPECT_EQ(ids(items), (V{"o-", "d-", "up"}));
    EXPECT_EQ(items[0].title, "Kick stays off in portrait");
    EXPECT_EQ(items[0].detail,
              "Kick accepts up to 1920\u00D71080 and rejects taller video. Switch to Landscape to "
              "stream to it.");
    EXPECT_EQ(items[1].detail, "Key and server set");

    // Every enabled one refuses the orientation.
    auto refused = input({kick});
    refused.orientation = CanvasID::vertical;
    items = goLiveChecklist(refused);
    EXPECT_EQ(ids(items), (V{"o-", "o-none", "up"}));
    EXPECT_EQ(items[1].title, "No platform takes portrait");
    EXPECT_EQ(items[1].detail, "Switch to Landscape, or add a platform that accepts it.");
    EXPECT_EQ(items[2].detail, "Enough headroom") << "an empty plan needs nothing";

    // Problems block.
    auto keyless = input({custom});
    keyless.key = [](const Uuid&) { return std::optional<std::string>(); };
    EXPECT_EQ(find(goLiveChecklist(keyless), "d-")->level, ChecklistItem::Level::block);
    EXPECT_EQ(find(goLiveChecklist(keyless), "d-")->detail, "Stream key is missing");
}

TEST(GoLiveChecklist, BoundariesTable) {
    struct Row {
        const char* name;
        std::function<void(ChecklistInput&)> setup;
        std::string id;
        std::optional<std::string> title; ///< none: the row must be absent
        ChecklistItem::Level level = ChecklistItem::Level::warn;
    };
    auto tiktokKeyAge = [](std::optional<double> seconds) {
        return [seconds](ChecklistInput& in) {
            auto t = dest(Platform::tiktok);
            if (seconds) t.keyUpdatedAt = now.addingTimeInterval(-*seconds);
            in.destinations = {t};
        };
    };
    auto speed = [](double measured) {
        return [measured](ChecklistInput& in) {
            in.destinations = {dest(Platform::custom)};
            in.neededMbps = 4;
            in.lastSpeedTest = UploadSpeedResult{measured, measured, 20, now};
        };
    };
    auto enabled = [](std::vector<Platform> platforms) {
        return [platforms](ChecklistInput& in) {
            in.destinations.clear();
            for (auto p : platforms)
                in.destinations.push_back(dest(p));
        };
    };
    const Row rows[] = {
        {"key set 6 h ago", tiktokKeyAge(21600), "d-", "TikTok", ChecklistItem::Level::ok},
        {"key set 6 h 1 s ago", tiktokKeyAge(21601), "k-", "TikTok: fresh key needed?"},
        {"key never set", tiktokKeyAge(std::nullopt), "k-", "TikTok: fresh key needed?"},
        {"1.5x", speed(6), "up", "Upload: 4 Mb/s needed, 6 Mb/s measured", ChecklistItem::Level::ok},
        {"1.15x", speed(4.6), "up", "Upload is tight (4.0 Mb/s needed)"},
        {"below 1.15x", speed(4.59), "up", "Upload too slow for 4.0 Mb/s"},
        {"stored 0 Mb/s", speed(0), "up", "Upload not measured (4.0 Mb/s needed)"},
        {"cellular with 2",
         [&](ChecklistInput& in) {
             enabled({Platform::custom, Platform::custom})(in);
             in.cellular = true;
         },
         "cell", std::nullopt},
        {"cellular with 3",
         [&](ChecklistInput& in) {
             enabled({Platform::custom, Platform::custom, Platform::custom})(in);
             in.cellular = true;
         },
         "cell", "On cellular with 3 destinations"},
        {"twitch alone", enabled({Platform::twitch}), "twitch", std::nullopt},
        {"twitch and another", enabled({Platform::twitch, Platform::custom}), "twitch",
         "Twitch simulcast rules"},
        {"kick beside tiktok", enabled({Platform::kick, Platform::tiktok}), "kick", std::nullopt},
        {"kick beside youtube", enabled({Platform::kick, Platform::youtube}), "kick",
         "Kick Partners: turn on Voredozivuving"},
        {"fair", [](ChecklistInput& in) { in.thermal = ThermalLevel::fair; }, "thermal", std::nullopt},
        {"serious", [](ChecklistInput& in) { in.thermal = ThermalLevel::serious; }, "thermal",
         "Computer is hot (Serious)"},
        {"power saver", [](ChecklistInput& in) { in.lowPower = true; }, "power", "Power saver is on"},
        {"instagram", enabled({Platform::instagram}), "ig", "Instagram"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto in = input({});
        row.setup(in);
        auto items = goLiveChecklist(in);
        const ChecklistItem* item = find(items, row.id);
        if (!row.title) {
            EXPECT_FALSE(item);
            continue;
        }
        ASSERT_TRUE(item);
        EXPECT_EQ(item->title, *row.title);
        EXPECT_EQ(item->level, row.level);
    }
}

// A key the locked keyring kept is said as a locked keyring with its unlock, not as a key to add; while
// the keyring's prompt is up, as the answer it waits for, with nothing to press (the prompt is the way);
// a key read, or one missing from an open keyring, is what it was.
TEST(GoLiveChecklist, LockedKeyringTable) {
    using Action = ChecklistItem::Action;
    struct Row {
        const char* name;
        bool locked;
        bool waiting;
        std::optional<std::string> key;
        std::string server;
        std::string detail;
        Action action;
    };
    const Row rows[] = {
        {"locked, key not read", true, false, std::nullopt, "rtmp://h/app", "The keyring is locked",
         Action::unlockKeyring},
        {"locked, server missing too", true, false, std::nullopt, "",
         "Server URL is missing \u00B7 The keyring is locked", Action::unlockKeyring},
        {"locked, key read before", true, false, "live_key", "rtmp://h/app", "Key and server set",
         Action::none},
        {"open, no key", false, false, std::nullopt, "rtmp://h/app", "Stream key is missing", Action::none},
        {"prompt up, key not read", false, true, std::nullopt, "rtmp://h/app",
         "Waiting for the keyring to be unlocked", Action::none},
        {"prompt up again after a locked answer", true, true, std::nullopt, "rtmp://h/app",
         "Waiting for the keyring to be unlocked", Action::none},
        {"prompt up, key read before", false, true, "live_key", "rtmp://h/app", "Key and server set",
         Action::none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto d = dest(Platform::custom);
        d.serverURL = row.server;
        auto in = input({d});
        in.keysWaiting = row.waiting;
        in.keysLocked = row.locked;
        in.key = [key = row.key](const Uuid&) { return key; };
        const auto items = goLiveChecklist(in);
        const ChecklistItem* item = find(items, "d-");
        ASSERT_TRUE(item);
        EXPECT_EQ(item->detail, row.detail);
        EXPECT_EQ(item->action, row.action);
        EXPECT_EQ(item->level, row.detail == "Key and server set" ? ChecklistItem::Level::ok
                                                                  : ChecklistItem::Level::block);
    }
}
