// The thermal watch: raw states to levels and preview rates, fake sysfs trees, and power-profiles-daemon
// mocked on a private system bus.
#include "app/system/ThermalWatch.h"

#include "tests/support/DBusMock.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

// Temperatures are in sysfs's thousandths of a degree Celsius, so 80000 is 80 °C.
struct Zone {
    long long temp;
    std::vector<std::pair<std::string, long long>> trips; ///< type, temperature
};

// Lays out `zones` as sysfs does. The first zone's second trip, for example, becomes
// thermal_zone0/trip_point_1_type and trip_point_1_temp. With no zones the root still exists and
// holds just the cooling device.
void makeTree(const std::filesystem::path& root, const std::vector<Zone>& zones) {
    std::filesystem::create_directories(root);
    // Cooling devices sit beside the zones and are no zones.
    writeFile(root / "cooling_device0" / "cur_state", "3\n");
    for (std::size_t z = 0; z < zones.size(); ++z) {
        auto zone = root / ("thermal_zone" + std::to_string(z));
        writeFile(zone / "temp", std::to_string(zones[z].temp) + "\n");
        for (std::size_t t = 0; t < zones[z].trips.size(); ++t) {
            auto stem = "trip_point_" + std::to_string(t);
            writeFile(zone / (stem + "_type"), zones[z].trips[t].first + "\n");
            writeFile(zone / (stem + "_temp"), std::to_string(zones[z].trips[t].second) + "\n");
        }
    }
}

/// What `onChange` received, and on which thread.
struct Changes {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::pair<ThermalLevel, bool>> seen;
    std::vector<std::thread::id> threads;

    // The returned function keeps a pointer to this object, not a copy, so reports from the
    // watching thread land in the same lists the test reads.
    ThermalGovernor::OnChange callback() {
        return [this](ThermalLevel level, bool lowPower) {
            std::lock_guard guard(lock);
            seen.emplace_back(level, lowPower);
            threads.push_back(std::this_thread::get_id());
            arrived.notify_all();
        };
    }
    // Compares the latest report only, so intermediate states are passed over. It returns at once
    // if the wanted pair is already last, and keeps waiting if a newer report has replaced it.
    bool waitFor(std::pair<ThermalLevel, bool> wanted, std::chrono::milliseconds limit = 10s) {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, limit, [&] { return !seen.empty() && seen.back() == wanted; });
    }
    std::size_t count() {
        std::lock_guard guard(lock);
        return seen.size();
    }
};

/// Threads watching the power state.
int watchThreads() {
    // Goes by the thread name the kernel shows for each task of this process. A thread that ends
    // between the listing and the opening leaves `name` empty and is not counted.
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name == "power.monitor") ++count;
    }
    return count;
}

/// Counts the watch's readings of one zone's temperature: each poll opens and closes the file once.
class ZoneReads {
public:
    // Non-blocking, so that take() can read until nothing is left instead of hanging. The watch is
    // for closes of files not opened for writing, which keeps the test's own writes to "temp" out
    // of the count.
    explicit ZoneReads(const std::filesystem::path& zone) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        ::inotify_add_watch(fd_, zone.c_str(), IN_CLOSE_NOWRITE);
    }
    ~ZoneReads() { ::close(fd_); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    ZoneReads(const ZoneReads&) = delete;
    ZoneReads& operator=(const ZoneReads&) = delete;

    /// Waits for `count` readings of "temp" after those seen so far; false after `limit`.
    bool waitFor(int count, std::chrono::milliseconds limit = 10s) {
        // Throws away what is already queued, so a reading made before this call cannot satisfy
        // it.
        take();
        const auto end = std::chrono::steady_clock::now() + limit;
        int seen = 0;
        while (seen < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // Must come before poll(), which takes a negative timeout as waiting forever. Less
            // than a millisecond left rounds down to 0 and also ends the wait.
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            // A timeout or an interrupted poll adds nothing, and the loop checks the deadline
            // again. One take() may bring several readings, so `seen` can pass `count`.
            if (::poll(&p, 1, static_cast<int>(left.count())) == 1) seen += take();
        }
        return true;
    }

private:
    /// Drains the pending events; the readings of "temp" among them.
    int take() {
        // Aligned for inotify_event because the records are read in place through a cast pointer.
        alignas(inotify_event) char buffer[4096];
        int reads = 0;
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // An event on the directory itself carries no name and has len 0. Names are padded
                // with nulls, and the string_view stops at the first one.
                if (event->len > 0 && std::string_view(event->name) == "temp") ++reads;
                // Records vary in size: the fixed header is followed by `len` bytes of name,
                // padding included.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return reads;
    }

    int fd_;
};

} // namespace

TEST(SystemServicesThermal, RawStateToLevelAndPreviewRate) {
    struct Row {
        int raw;
        bool lowPower;
        ThermalLevel level;
        int fps;
    };
    // Low power lowers only the nominal rate, from 60 to 30; fair and above are already at 30 or
    // less. Raw values outside 0 to 3 count as fair.
    const Row rows[] = {
        {0, false, ThermalLevel::nominal, 60},  {0, true, ThermalLevel::nominal, 30},
        {1, false, ThermalLevel::fair, 30},     {1, true, ThermalLevel::fair, 30},
        {2, false, ThermalLevel::serious, 15},  {2, true, ThermalLevel::serious, 15},
        {3, false, ThermalLevel::critical, 15}, {3, true, ThermalLevel::critical, 15},
        {4, false, ThermalLevel::fair, 30},     {-1, false, ThermalLevel::fair, 30},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ThermalWatch::levelFromRaw(row.raw), row.level) << row.raw;
        EXPECT_EQ(ThermalWatch::previewFPSFromRaw(row.raw, row.lowPower), row.fps) << row.raw << row.lowPower;
    }
    EXPECT_STREQ(label(ThermalLevel::serious).data(), "Serious");
}

TEST(SystemServicesThermal, HottestZoneAgainstItsTrips) {
    TempDir dir("divezuz-thermal");
    const std::vector<std::pair<std::string, long long>> trips = {
        {"active", 50000}, {"passive", 80000}, {"hot", 90000}, {"critical", 100000}};
    struct Row {
        const char* what;
        std::vector<Zone> zones;
        int raw;
    };
    // The highest trip reached decides: 95000 is past passive and hot but short of critical, so 2.
    // Active trips do not raise the state. In the disabled row 5000 lies above both 0 and -1, so
    // counting those trips would give 3.
    const Row rows[] = {
        {"no zones", {}, 0},
        {"cool, only an active trip passed", {{60000, trips}}, 0},
        {"at the passive trip", {{80000, trips}}, 1},
        {"at the hot trip", {{95000, trips}}, 2},
        {"past the critical trip", {{120000, trips}}, 3},
        {"the hotter of two zones", {{40000, trips}, {91000, trips}}, 2},
        {"a disabled trip counts for nothing", {{5000, {{"critical", 0}, {"hot", -1}}}}, 0},
        {"no trips at all", {{99000, {}}}, 0},
    };
    int n = 0;
    for (const auto& row : rows) {
        // A fresh root for each row, otherwise the second zone of the two-zone row would still be
        // there for the rows after it.
        auto root = dir / std::to_string(n++);
        makeTree(root, row.zones);
        EXPECT_EQ(ThermalWatch::thermalZoneState(root), row.raw) << row.what;
    }
    auto unreadable = dir / "unreadable";
    makeTree(unreadable, {{90000, trips}});
    // The trips stay in place, and 90000 would have given 2, so the 0 below shows that a zone
    // without a readable temperature is left out.
    std::filesystem::remove(unreadable / "thermal_zone0" / "temp");
    EXPECT_EQ(ThermalWatch::thermalZoneState(unreadable), 0);
    EXPECT_EQ(ThermalWatch::thermalZoneState(dir / "missing"), 0);
}

TEST(SystemServicesThermal, PollsTheTreeAndReportsOnlyChanges) {
    TempDir dir("divezuz-thermal-poll");
    const std::vector<std::pair<std::string, long long>> trips = {{"passive", 80000}, {"critical", 100000}};
    makeTree(dir.path(), {{40000, trips}});
    // No system bus: the zones alone count.
    auto watch = ThermalWatch::make({dir.path(), "unix:path=" + (dir / "no-bus").string(), 50ms});
    EXPECT_EQ(watch->level(), ThermalLevel::nominal);
    EXPECT_EQ(watch->previewFPS(), 60);
    Changes changes;
    watch->setOnChange(changes.callback());
    ZoneReads reads(dir / "thermal_zone0");
    // Past the critical trip at 100000 in one step, so the level goes from nominal straight to
    // critical with no report in between.
    writeFile(dir / "thermal_zone0" / "temp", "101000\n");
    ASSERT_TRUE(changes.waitFor({ThermalLevel::critical, false}));
    EXPECT_EQ(watch->level(), ThermalLevel::critical);
    EXPECT_EQ(watch->previewFPS(), 15);
    // Two more readings: the poll of the first has ended, report and all, before the second begins.
    ASSERT_TRUE(reads.waitFor(2));
    EXPECT_EQ(changes.count(), 1u) << "steady readings are not reported again";
    EXPECT_NE(changes.threads.front(), std::this_thread::get_id());
}

TEST(SystemServicesThermalIntegration, PowerProfilesDaemonOnAPrivateSystemBus) {
    if (!haveDBusMock()) GTEST_SKIP() << "no python3-dbusmock";
    DBusMock ppd("power_profiles_daemon", "net.hadess.PowerProfiles");
    ASSERT_TRUE(ppd.ok()) << ppd.error();
    TempDir dir("divezuz-thermal-ppd");
    // No zones, so whatever level is reported below comes from the daemon's properties.
    makeTree(dir.path(), {});
    // Declared outside the inner scope so its count can still be compared once the watch is gone.
    Changes changes;
    {
        auto watch = ThermalWatch::make({dir.path(), ppd.address(), 10s});
        EXPECT_FALSE(watch->lowPower());
        watch->setOnChange(changes.callback());

        ppd.setProperty("/net/hadess/PowerProfiles", "net.hadess.PowerProfiles", "ActiveProfile",
                        "string:power-saver");
        ASSERT_TRUE(changes.waitFor({ThermalLevel::nominal, true})) << "long before the next poll";
        EXPECT_TRUE(watch->lowPower());
        EXPECT_EQ(watch->previewFPS(), 30);

        // Degraded performance alone raises the level to serious. The power-saver profile is still
        // set, so low power stays true while the rate drops from 30 to 15.
        ppd.setProperty("/net/hadess/PowerProfiles", "net.hadess.PowerProfiles", "PerformanceDegraded",
                        "string:high-operating-temperature");
        ASSERT_TRUE(changes.waitFor({ThermalLevel::serious, true}));
        EXPECT_EQ(watch->previewFPS(), 15);
        for (auto id : changes.threads)
            EXPECT_NE(id, std::this_thread::get_id()) << "reported from the watching thread";
    }
    // Destroyed: its thread has ended, so a change now reaches nobody; a watch still alive hears it.
    EXPECT_EQ(watchThreads(), 0);
    // The baseline is taken only after the watch is destroyed, when no report of its own can still
    // be on the way.
    const auto before = changes.count();
    Changes witnessed;
    // That nothing arrives cannot be waited for directly. The witness hearing the same change
    // shows that it went out over the bus, so an unchanged count means something.
    auto witness = ThermalWatch::make({dir.path(), ppd.address(), 10s});
    witness->setOnChange(witnessed.callback());
    ppd.setProperty("/net/hadess/PowerProfiles", "net.hadess.PowerProfiles", "ActiveProfile",
                    "string:balanced");
    // Still serious because PerformanceDegraded was never reset; only the profile changed, which
    // clears low power.
    ASSERT_TRUE(witnessed.waitFor({ThermalLevel::serious, false}));
    EXPECT_EQ(changes.count(), before);
}
