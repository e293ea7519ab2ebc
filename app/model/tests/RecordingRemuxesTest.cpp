// Remuxes in the background: what the user is told, and remuxes into one file taking turns while
// others run side by side. Real files are remuxed by the application's integration test.
#include "ModelTestSupport.h"

#include "app/model/RecordingRemuxes.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

/// A remux that waits until the test lets it finish, and notes who ran at the same time.
struct GatedRemux {
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, int> running; ///< destination → remuxes running into it
    int mostAtOnce = 0;
    int mostIntoOneFile = 0;
    int finished = 0;
    bool open = false;

    RecordingRemuxes::Remux function() {
        return [this](const std::filesystem::path& source, const std::filesystem::path& destination)
                   -> std::expected<std::filesystem::path, RemuxError> {
            std::unique_lock guard(lock);
            int& intoThis = ++running[destination.string()];
            mostIntoOneFile = std::max(mostIntoOneFile, intoThis);
            int total = 0;
            for (auto& [file, count] : running)
                total += count;
            mostAtOnce = std::max(mostAtOnce, total);
            changed.notify_all();
            changed.wait(guard, [&] { return open; });
            --running[destination.string()];
            ++finished;
            changed.notify_all();
            if (source.filename() == "damaged.mp4") return std::unexpected(RemuxError::failed("Broken moov"));
            return destination;
        };
    }
    bool waitFor(std::function<bool()> done) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 10s, done);
    }
};

} // namespace

TEST(RemuxRuns, FailureTextsSayItOnce) {
    struct Row {
        RemuxError error;
        const char* text;
    };
    const Row rows[] = {
        {RemuxError::failed("Broken moov"), "Remux failed: Broken moov"},
        {RemuxError::cannotRead("No such file"), "Remux failed: Cannot read the recording: No such file"},
        {RemuxError::cannotWrite("Read-only"), "Remux failed: Cannot write the remuxed file: Read-only"},
        {RemuxError::noTracks(), "Remux failed: The file has no audio or video tracks"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(RecordingRemuxes::failureText(row.error), row.text);
}

TEST(RemuxRuns, OneFileInTurnOthersSideBySide) {
    ModelFixture f;
    AppModel& m = f.start();
    GatedRemux gate;
    RecordingRemuxes remuxes(gate.function());
    const auto out = f.dir / "Show (remuxed).mp4";
    remuxes.start(m, f.dir / "Show.mp4", out);
    // The same file by another spelling of its path.
    remuxes.start(m, f.dir / "Other.mp4", f.dir / "." / "Show (remuxed).mp4");
    remuxes.start(m, f.dir / "damaged.mp4", f.dir / "Else.mp4");
    ASSERT_TRUE(gate.waitFor([&] { return gate.mostAtOnce == 2; })) << "different files run at once";
    {
        std::lock_guard guard(gate.lock);
        gate.open = true;
        gate.changed.notify_all();
    }
    ASSERT_TRUE(gate.waitFor([&] { return gate.finished == 3; }));
    EXPECT_EQ(gate.mostIntoOneFile, 1) << "the second waited for the first";

    // The outcomes arrive on the main queue.
    for (int i = 0; i < 200 && !(m.replayToast() && m.alertMessage()); ++i) {
        std::this_thread::sleep_for(10ms);
        f.queue.runUntilIdle();
    }
    EXPECT_EQ(m.replayToast(), "Remuxed: Show (remuxed).mp4");
    EXPECT_EQ(m.alertMessage(), "Remux failed: Broken moov");
}

TEST(RemuxRuns, EndedRemuxesReportToNobody) {
    ModelFixture f;
    AppModel& m = f.start();
    GatedRemux gate;
    // Every copy of the remux goes with the worker that runs it: once the test's is the last, the worker
    // has ended and whatever it would have reported is on the main queue.
    auto inUse = std::make_shared<int>();
    {
        RecordingRemuxes remuxes([inUse, remux = gate.function()](const std::filesystem::path& source,
                                                                  const std::filesystem::path& destination) {
            return remux(source, destination);
        });
        remuxes.start(m, f.dir / "Show.mp4", f.dir / "Out.mp4");
        remuxes.start(m, f.dir / "Other.mp4", f.dir / "Out.mp4");
        ASSERT_TRUE(gate.waitFor([&] { return gate.mostAtOnce == 1; }));
    }
    {
        std::lock_guard guard(gate.lock);
        gate.open = true;
        gate.changed.notify_all();
    }
    ASSERT_TRUE(gate.waitFor([&] { return gate.finished >= 1; }));
    for (int i = 0; i < 10'000 && inUse.use_count() > 1; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(inUse.use_count(), 1);
    f.queue.runUntilIdle();
    EXPECT_FALSE(m.replayToast());
    EXPECT_EQ(gate.finished, 1) << "the waiting remux was dropped";
}
