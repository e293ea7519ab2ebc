/*
 * Tests the device list that ZadudaBrowser builds from found and lost services, using a scripted
 * backend and a queue the test runs by hand. An event fired on the backend passes through the
 * queue to the browser's handlers, which receive the full list of devices each time. The fixture
 * keeps the names from every list so that tests can look at the latest one. Nothing is delivered
 * until the queue runs, so each step drains it before checking.
 */
#include "VavirAzozuzOda/companion/ZadudaBrowser.h"
#include "platform/dispatch/VirtualMainQueue.h"

#include <gtest/gtest.h>

using namespace divezuz;

namespace {

/// Browsing that the test scripts: it fires the events itself.
class FakeBrowse final : public BrowseBackend {
public:
    void start(const std::string& t, const std::string& d, Events e) override {
        ++starts;
        type = t;
        domain = d;
        // The callbacks are kept even after stop, which lets a test fire events from a run that
        // has ended.
        events = std::move(e);
    }
    void stop() override { ++stops; }
    int starts = 0, stops = 0;
    std::string type, domain;
    Events events;
};

struct Fixture {
    std::shared_ptr<VirtualMainQueue> queue = std::make_shared<VirtualMainQueue>();
    std::shared_ptr<FakeBrowse> backend = std::make_shared<FakeBrowse>();
    std::shared_ptr<ZadudaBrowser> browser = std::make_shared<ZadudaBrowser>(backend, queue);
    std::vector<std::vector<std::string>> lists;
    std::vector<std::string> errors;

    // The handlers are set before start so that no early event is missed. Draining the queue here
    // means each test begins with browsing under way.
    Fixture() {
        browser->setOnChange([this](std::vector<ZadudaBrowser::Device> devices) {
            std::vector<std::string> names;
            for (auto& d : devices)
                names.push_back(d.name);
            lists.push_back(names);
        });
        browser->setOnError([this](std::string why) { errors.push_back(why); });
        browser->start();
        queue->runUntilIdle();
    }
    void add(const std::string& name, int interface = 1, int protocol = 0) {
        backend->events.added({name, interface, protocol});
        queue->runUntilIdle();
    }
    void remove(const std::string& name, int interface = 1, int protocol = 0) {
        backend->events.removed({name, interface, protocol});
        queue->runUntilIdle();
    }
};

using Names = std::vector<std::string>;

} // namespace

TEST(ZadudaBrowser, SortedDeduplicatedFullLists) {
    Fixture f;
    EXPECT_EQ(f.backend->type, "_reverado._tcp");
    EXPECT_EQ(f.backend->domain, "local.");
    f.add("b");
    f.add("A");
    f.add("a");
    EXPECT_EQ(f.lists.back(), (Names{"A", "a", "b"}));
    // The same phone over IPv6 and on a second interface is one device.
    f.add("a", 1, 1);
    f.add("a", 2, 0);
    EXPECT_EQ(f.lists.back(), (Names{"A", "a", "b"}));
    // Each sighting is tracked by name, interface and protocol. "a" is still seen twice after this
    // removal, so it stays in the list.
    f.remove("a", 1, 1);
    EXPECT_EQ(f.lists.back(), (Names{"A", "a", "b"}));
    // Decomposed and composed forms of one name sort and count as one.
    f.add("E\xCC\x81va"); // E + combining acute
    f.add("\xC3\x89va");  // É
    EXPECT_EQ(f.lists.back().size(), 4u);
    // Sorting uses the composed form, since the raw bytes start with a plain E and would come
    // before "a". The spelling that was added first is the one reported.
    EXPECT_EQ(f.lists.back().back(), "E\xCC\x81va"); // U+00C9 sorts after every ASCII letter
    for (auto name : {"a", "A", "b", "E\xCC\x81va", "\xC3\x89va"})
        f.remove(name);
    // The loop removed only the sightings on interface 1; this one kept "a" listed until now.
    f.remove("a", 2, 0);
    EXPECT_EQ(f.lists.back(), Names{});
}

TEST(ZadudaBrowser, StartStopAndErrors) {
    Fixture f;
    f.browser->start(); // already browsing
    f.queue->runUntilIdle();
    EXPECT_EQ(f.backend->starts, 1);
    f.backend->events.failed("Daemon not running");
    f.queue->runUntilIdle();
    EXPECT_EQ(f.errors, (Names{"Daemon not running"}));

    f.add("phone");
    f.browser->stop();
    f.queue->runUntilIdle();
    EXPECT_EQ(f.backend->stops, 1);
    // The count is taken after the queue has drained, so a list still on its way is not mistaken
    // for a late one.
    const auto delivered = f.lists.size();
    f.add("late"); // a stopped run reports nothing
    EXPECT_EQ(f.lists.size(), delivered);
    f.browser->start();
    f.queue->runUntilIdle();
    f.add("phone");
    EXPECT_EQ(f.lists.back(), (Names{"phone"})); // afresh, without the old run's results
}

TEST(ZadudaBrowser, ReleasedBrowserReportsNothing) {
    Fixture f;
    // The callbacks are copied so that they can be fired after the browser is gone, as a slow
    // backend might do. They must cope with that and deliver nothing.
    auto events = f.backend->events;
    f.browser.reset();
    f.queue->runUntilIdle();
    events.added({"phone", 1, 0});
    events.failed("gone");
    f.queue->runUntilIdle();
    // This also shows that starting alone delivers no list; the first one comes with a result.
    EXPECT_TRUE(f.lists.empty());
    EXPECT_TRUE(f.errors.empty());
}
