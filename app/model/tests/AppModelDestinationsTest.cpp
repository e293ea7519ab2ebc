/*
 * Exercises a model's destinations: adding, renaming, switching and removing them, storing their
 * keys, and what is worked out from them, such as orientation hints, shared encodes and codecs.
 * The tests change a copy of a destination and hand it to updateDestination, then read the model's
 * list, undo label and settings. A key store and a telemetry recorder act as outside witnesses.
 * The first test follows the slow path of a key: a write stays pending until its answer comes from
 * another thread, and the model hears of it once its queue runs.
 */
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

using namespace divezuz;
using namespace divezuz::testing;

namespace {

// Keeps destination events as text in the order they came, such as “toggled twitch off”. Settings
// changes and hotkeys are dropped, so the size of the list counts destination reports alone.
struct CountingTelemetry final : Telemetry {
    std::vector<std::string> events;
    void settingsChanged(const Settings&, const Settings&) override {}
    void hotkeyUsed(HotkeyKind) override {}
    void destinationAdded(Platform p) override { events.push_back("added " + std::string(toString(p))); }
    void destinationToggled(Platform p, bool on) override {
        events.push_back("toggled " + std::string(toString(p)) + (on ? " on" : " off"));
    }
    void destinationRemoved(Platform p) override { events.push_back("removed " + std::string(toString(p))); }
};

/// A key store whose answers come later, from a thread of its own, as the keyring's do. A model that
/// asks it to wait fails the test: on the main queue that would hold up the window.
class LaterKeyStore final : public KeyStore {
public:
    // Gives the value last set, even while its write is pending or after it was refused: a refusal
    // changes the two sets below and leaves the map as it is.
    std::optional<std::string> key(const Uuid& id) override {
        std::lock_guard guard(lock_);
        auto it = keys_.find(id);
        return it == keys_.end() ? std::nullopt : std::optional(it->second);
    }
    // ADD_FAILURE marks the test as failed without ending it, so a value still has to be returned.
    std::optional<std::string> readKey(const Uuid&) override {
        ADD_FAILURE() << "the model waited for a key";
        return std::nullopt;
    }
    bool isPersisted(const Uuid&) override {
        ADD_FAILURE() << "the model waited for the keyring";
        return false;
    }
    // A new write wipes an earlier refusal and is pending until answer() is called. Deleting a key
    // goes through the same states; just the map differs.
    void setKey(const std::optional<std::string>& value, const Uuid& id) override {
        std::lock_guard guard(lock_);
        if (value)
            keys_[id] = *value;
        else
            keys_.erase(id);
        refused_.erase(id);
        pending_.insert(id);
    }
    bool storeFailed(const Uuid& id) override {
        std::lock_guard guard(lock_);
        return refused_.contains(id);
    }
    bool storePending(const Uuid& id) override {
        std::lock_guard guard(lock_);
        return pending_.contains(id);
    }
    // A retry is counted and nothing more: the key stays refused and does not become pending
    // again.
    void retryFailedStores() override { ++retries; }
    void setOnChange(std::function<void()> listener) override {
        std::lock_guard guard(lock_);
        listener_ = std::move(listener);
    }
    void shutdown() override { ++shutdowns; }

    /// The keyring answers every write waiting, from another thread.
    void answer(bool refused) {
        // The join makes this synchronous for the test: when it returns, the listener has run, on
        // the other thread. It runs with lock_ held, and a std::mutex can't be locked twice by one
        // thread, so a listener must not call back into this store; it has to pass the news on.
        std::thread([&] {
            std::lock_guard guard(lock_);
            // Copied before the clear, so a refused write leaves the pending set and shows up as
            // failed. With `refused` false it just stops being pending.
            if (refused) refused_.insert(pending_.begin(), pending_.end());
            pending_.clear();
            if (listener_) listener_();
        }).join();
    }
    bool listening() {
        std::lock_guard guard(lock_);
        return bool(listener_);
    }

    int retries = 0;
    int shutdowns = 0;

private:
    // Guards the map, both sets and the listener, which the answering thread and the test's thread
    // share.
    std::mutex lock_;
    std::unordered_map<Uuid, std::string> keys_;
    std::set<Uuid> pending_, refused_;
    std::function<void()> listener_;
};

} // namespace

TEST(AppModelDestinations, TheKeyringsAnswersReachTheModelOnItsQueue) {
    ModelFixture f;
    auto keys = std::make_shared<LaterKeyStore>();
    auto options = f.options();
    options.keyStore = keys;
    f.model = AppModel::make(f.queue, options);
    AppModel& m = *f.model;
    int told = 0;
    // Adds 1 for a change set that contains destinations and 0 for others.
    m.addObserver([&](ChangeSet changes) { told += changes.contains(ModelChange::destinations); });
    const auto twitch = m.addDestination(Platform::twitch);
    // Adding the destination gives notices of its own. They are run out and the count set back to
    // zero, so that what follows counts the key edit and its answer.
    f.queue.runUntilIdle();
    told = 0;

    m.setStreamKey("live_later_key_1", twitch.id);
    EXPECT_EQ(keys->key(twitch.id), "live_later_key_1");
    EXPECT_TRUE(m.streamKeyPending(twitch.id));
    EXPECT_FALSE(m.streamKeyUnsaved(twitch.id));
    // How many notices the edit itself gives doesn't matter. The answer must add exactly one to
    // this number, and not before the queue runs.
    const int byTheEdit = told;

    // The refusal comes from the keyring's thread and is heard on the main queue only.
    keys->answer(true);
    EXPECT_EQ(told, byTheEdit);
    f.queue.runUntilIdle();
    EXPECT_EQ(told, byTheEdit + 1);
    EXPECT_FALSE(m.streamKeyPending(twitch.id));
    EXPECT_TRUE(m.streamKeyUnsaved(twitch.id));

    // The save after an edit offers the refused key again and goes on without waiting for it.
    auto renamed = m.destinations().front();
    renamed.name = "Renamed";
    m.updateDestination(renamed);
    // Moving the fixture's queue on by a second is enough for the delayed save to run.
    f.queue.advance(std::chrono::seconds(1));
    EXPECT_EQ(keys->retries, 1);

    // After the quit nothing of the keyring reaches the model; a store handed in is the caller's to end.
    m.shutdown();
    // The test still holds the store, so it outlives the model's use of it; a listener left inside
    // could be called after the quit.
    EXPECT_FALSE(keys->listening());
    EXPECT_EQ(keys->shutdowns, 0);
}

TEST(AppModelDestinations, AddingNamesUpdatingReportsAndKeys) {
    ModelFixture f;
    auto telemetry = std::make_shared<CountingTelemetry>();
    auto options = f.options();
    options.services.telemetry = telemetry;
    f.model = AppModel::make(f.queue, options);
    AppModel& m = *f.model;

    auto first = m.addDestination(Platform::twitch);
    EXPECT_EQ(first.name, "Twitch");
    EXPECT_TRUE(first.enabled);
    first.name = "My channel";
    m.updateDestination(first);
    // The new names follow the number of destinations of the same platform: with one Twitch there,
    // even one called “My channel”, the next is 2 and then 3. Kick is counted apart and gets its
    // bare name.
    EXPECT_EQ(m.addDestination(Platform::twitch).name, "Twitch 2") << "a custom name still counts";
    EXPECT_EQ(m.addDestination(Platform::twitch).name, "Twitch 3");
    EXPECT_EQ(m.addDestination(Platform::kick).name, "Kick");
    // Three Twitch and one Kick were added, which accounts for all four events.
    EXPECT_EQ(telemetry->events.size(), 4u) << "renaming reports nothing";
    first.enabled = false;
    m.updateDestination(first);
    EXPECT_EQ(telemetry->events.back(), "toggled twitch off");
    EXPECT_EQ(m.undoLabel(), "Edit");

    // White space around a key is cut off before it is stored, and one that is blank from end to
    // end counts as no key.
    m.setStreamKey("  live_abc  \n", first.id);
    EXPECT_EQ(f.keys->key(first.id), "live_abc");
    ASSERT_TRUE(m.destinations()[0].keyUpdatedAt);
    m.setStreamKey(" \n\t", first.id);
    EXPECT_FALSE(f.keys->key(first.id)) << "a blank key deletes it";
    // No check follows: for an id without a destination the call just has to return and leave the
    // checks below as they are.
    m.setStreamKey("orphan", Uuid::random());

    // Removal keeps the key for undo; a key set meanwhile wins.
    m.setStreamKey("live_abc", first.id);
    m.removeDestination(first.id);
    EXPECT_FALSE(f.keys->key(first.id));
    EXPECT_EQ(telemetry->events.back(), "removed twitch");
    m.undo();
    EXPECT_EQ(f.keys->key(first.id), "live_abc");
    // The redo removes the destination again, yet a key can still be set under its id. The undo
    // then finds “live_new” in the store and must not put the remembered “live_abc” over it.
    m.redo();
    m.setStreamKey("live_new", first.id);
    m.undo();
    EXPECT_EQ(f.keys->key(first.id), "live_new");
}

TEST(AppModelDestinations, TestServersAddTwiceStayOneEach) {
    ModelFixture f;
    AppModel& m = f.start();
    std::vector<TestServer> servers = {
        {Uuid::random(), "Local RTMP", "rtmp://127.0.0.1:1935/live", "k1", Platform::custom},
        {Uuid::random(), "Local RTMPS", "rtmps://127.0.0.1:1936/live", "k2", Platform::twitch}};
    EXPECT_EQ(m.addTestDestinations(servers, Bytes{1, 2, 3}), 2);
    EXPECT_TRUE(m.settings().rehearsalEnabled);
    EXPECT_EQ(m.settings().rehearsalCertificate, (Bytes{1, 2, 3}));
    ASSERT_EQ(m.testDestinations().size(), 2u);
    EXPECT_FALSE(m.testDestinations()[0].enabled);
    EXPECT_EQ(m.testDestinations()[0].name, "Local RTMP (test server)");

    auto on = m.testDestinations()[1];
    on.enabled = true;
    m.updateDestination(on);
    // Address and key change while the server's id and name stay, so the second call updates the
    // destination in place: there are still two, not three.
    servers[0].url = "rtmp://127.0.0.1:2000/live";
    servers[0].key = "k1b";
    m.addTestDestinations(servers, std::nullopt);
    auto tests = m.testDestinations();
    ASSERT_EQ(tests.size(), 2u);
    EXPECT_EQ(tests[0].serverURL, "rtmp://127.0.0.1:2000/live");
    EXPECT_EQ(f.keys->key(tests[0].id), "k1b");
    EXPECT_TRUE(tests[1].enabled) << "the user's switch is left alone";

    m.removeTestDestinations();
    EXPECT_TRUE(m.testDestinations().empty());
    EXPECT_FALSE(f.keys->key(tests[0].id));
    m.undo();
    EXPECT_EQ(m.testDestinations().size(), 2u);
    EXPECT_FALSE(f.keys->key(tests[0].id)) << "test keys are not kept for undo";
    EXPECT_TRUE(m.settings().rehearsalEnabled);
}

TEST(AppModelDestinations, OrientationHintsAndPlannerRequests) {
    struct Row {
        std::vector<std::pair<Platform, bool>> destinations; ///< platform, enabled
        CanvasID canvas;
        std::optional<std::string> hint;
    };
    // Platforms that are switched off don't count, as the second row shows. One listed twice is
    // named once: Kick, Facebook, Kick gives “Kick and Facebook”, and with two names the verb
    // becomes “stay”. Custom is neither praised nor refused, so it gets the general sentence.
    const Row rows[] = {
        {{}, CanvasID::vertical, std::nullopt},
        {{{Platform::kick, false}}, CanvasID::vertical, std::nullopt},
        {{{Platform::kick, true}}, CanvasID::vertical, "Kick doesn\u2019t take portrait and stays off."},
        {{{Platform::kick, true}, {Platform::facebook, true}, {Platform::kick, true}},
         CanvasID::vertical,
         "Kick and Facebook don\u2019t take portrait and stay off."},
        {{{Platform::tiktok, true}, {Platform::kick, true}},
         CanvasID::vertical,
         "Portrait suits TikTok. Kick doesn\u2019t take portrait and stays off."},
        {{{Platform::twitch, true}, {Platform::kick, true}},
         CanvasID::landscape,
         "Landscape suits Twitch and Kick."},
        {{{Platform::custom, true}}, CanvasID::landscape, "Your platforms accept landscape."},
    };
    for (const auto& row : rows) {
        std::vector<Destination> list;
        for (auto [platform, enabled] : row.destinations)
            list.emplace_back(Uuid::random(), platform, std::nullopt, std::nullopt, enabled);
        EXPECT_EQ(orientationHint(list, row.canvas), row.hint);
    }

    std::vector<Destination> list = {
        Destination(Uuid::random(), Platform::kick), Destination(Uuid::random(), Platform::tiktok),
        Destination(Uuid::random(), Platform::twitch, std::nullopt, std::nullopt, false)};
    // Three destinations make one request: Kick drops out because it takes no portrait and Twitch
    // because it is switched off, which leaves TikTok.
    auto requests = destinationRequests(list, CanvasID::vertical);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].id, list[1].id.uuidString());
    EXPECT_EQ(requests[0].canvas, CanvasID::vertical);
}

TEST(AppModelDestinations, PlannedEncodesCodecsAndRecordingReadiness) {
    ModelFixture f;
    AppModel& m = f.start();
    auto a = m.addDestination(Platform::custom);
    auto b = m.addDestination(Platform::custom);
    auto encodes = m.plannedEncodes();
    ASSERT_EQ(encodes.size(), 1u) << "same settings share one encode";
    EXPECT_EQ(encodes[0].destinations, (std::vector<std::string>{"Custom RTMP", "Custom RTMP 2"}));
    EXPECT_EQ(encodes[0].destinationIDs, (std::vector<Uuid>{a.id, b.id}));
    EXPECT_TRUE(encodes[0].canUseHEVC);
    EXPECT_GT(m.plannedUploadMbps(), 6.0);

    auto twitch = m.addDestination(Platform::twitch);
    // The request names one destination that can take HEVC and one that can't. The first is
    // changed and the second skipped; the request does not fail as a whole.
    m.setCodec(VideoCodec::hevc, {a.id, twitch.id});
    EXPECT_EQ(m.destinations()[0].codec, VideoCodec::hevc);
    EXPECT_EQ(m.destinations()[1].codec, VideoCodec::h264) << "not asked for";
    EXPECT_EQ(m.destinations()[2].codec, VideoCodec::h264) << "Twitch takes no HEVC";
    m.undo();
    EXPECT_EQ(m.destinations()[0].codec, VideoCodec::h264) << "one undoable edit";

    // Fixes the free space at a billion bytes, so the result doesn't depend on the disk of the
    // machine. A GB is decimal here, hence exactly 1.0.
    m.setFreeSpaceOverride([] { return std::optional<std::int64_t>(1'000'000'000); });
    auto readiness = m.recordingReadiness();
    ASSERT_TRUE(readiness);
    EXPECT_DOUBLE_EQ(readiness->freeGB, 1.0);
    // Kilobits per second times 125 are bytes per second: 6160 × 125 = 770,000. A billion bytes
    // last about 1,299 seconds at that rate, or 21.6 minutes.
    EXPECT_NEAR(readiness->minutesLeft, 1e9 / (6160.0 * 125) / 60, 1e-9);
    m.updateSettings([](Settings& s) {
        s.recording.mode = RecordingMode::separate;
        s.recording.bitrateKbps = 0;
    });
    // A recording with a bitrate of its own, set to 0, uses up no space, so the time left is
    // infinite and still a valid answer.
    EXPECT_TRUE(std::isinf(m.recordingReadiness()->minutesLeft));
}
