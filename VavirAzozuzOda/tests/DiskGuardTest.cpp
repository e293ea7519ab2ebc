/*
 * Feeds a disk-space guard with made-up byte counts and clock values, so warning, stopping and
 * recovery can be checked without filling a disk. Free space is judged together with the minutes
 * it lasts at the current write rate, and the previous status shifts the limits, so a case has to
 * set up its starting status first. The rate comes from samples given to update or check, while
 * evaluate takes a rate directly. The last test asks the real file system instead.
 */
#include "VavirAzozuzOda/recording/DiskGuard.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace divezuz;

namespace {

constexpr std::int64_t GB = 1'000'000'000;

struct FixedSpace final : FreeSpaceProvider {
    std::optional<std::int64_t> free;
    std::optional<std::int64_t> availableBytes(const std::filesystem::path&) const override { return free; }
};

TEST(DiskGuard, StatusFromFreeSpaceAndMinutesWithHysteresis) {
    DiskGuard fresh;
    // With a rate of 0 the space never runs out, so the minutes are infinite and the 9 GB alone
    // cause the warning.
    EXPECT_EQ(fresh.evaluate(9 * GB, 0), DiskStatus::warn(INFINITY));
    EXPECT_EQ(DiskGuard().evaluate(15 * GB / 10, 0), DiskStatus::stop());
    EXPECT_EQ(DiskGuard().evaluate(50 * GB, 0), DiskStatus::ok());

    const double rate = 10'000'000;
    // 100 GB at 10,000,000 bytes per second last 10,000 seconds, which is 166.67 minutes.
    EXPECT_NEAR(DiskGuard::minutesLeft(100 * GB, rate), 166.67, 0.01);
    struct Step {
        DiskStatus from;
        std::int64_t free;
        double minutes; ///< of recording left at `rate`… expressed through the rate below
        DiskStatus::Kind expected;
    };
    // Each case starts from a status, then evaluates free space at a rate that gives the minutes.
    const Step steps[] = {
        {DiskStatus::ok(), 100 * GB, 166.67, DiskStatus::Kind::ok},
        {DiskStatus::ok(), 15 * GB, 25, DiskStatus::Kind::ok},
        {DiskStatus::ok(), 115 * GB / 10, 19.2, DiskStatus::Kind::warn},
        {DiskStatus::stop(), 25 * GB / 10, 1000, DiskStatus::Kind::stop},
        {DiskStatus::stop(), 32 * GB / 10, 6, DiskStatus::Kind::warn},
        {DiskStatus::stop(), 12 * GB, 30, DiskStatus::Kind::ok},
        {DiskStatus::warn(5), 105 * GB / 10, 1000, DiskStatus::Kind::warn},
        {DiskStatus::warn(5), 11 * GB, 21, DiskStatus::Kind::warn},
        {DiskStatus::warn(5), 11 * GB, 22, DiskStatus::Kind::ok},
    };
    for (const auto& s : steps) {
        // A new guard for each case, because the status left by one evaluation changes the result
        // of the next.
        DiskGuard guard;
        // Bring the guard into the starting status.
        if (s.from.kind == DiskStatus::Kind::stop) guard.evaluate(0, 0);
        // Only the kind is reproduced here: the guard holds infinite minutes, not the 5 written in
        // the table.
        if (s.from.kind == DiskStatus::Kind::warn) guard.evaluate(9 * GB, 0);
        // The inverse of minutesLeft: 15 GB lasting 25 minutes gives 15e9 / 1500 = 10,000,000
        // bytes per second.
        const double bytesPerSecond = static_cast<double>(s.free) / (s.minutes * 60);
        const auto status = guard.evaluate(s.free, bytesPerSecond);
        EXPECT_EQ(status.kind, s.expected) << s.free << " bytes, " << s.minutes << " minutes";
        if (status.kind == DiskStatus::Kind::warn) {
            EXPECT_NEAR(status.minutesLeft, s.minutes, 1e-6);
        }
        EXPECT_EQ(guard.status(), status);
    }
}

TEST(DiskGuard, RateIsSmoothedOverTenSeconds) {
    DiskGuard guard;
    guard.update(0, 0);
    guard.update(GB, 10);
    EXPECT_DOUBLE_EQ(guard.bytesPerSecond(), 100'000'000);
    guard.update(15 * GB / 10, 15);
    EXPECT_DOUBLE_EQ(guard.bytesPerSecond(), 100'000'000);
    // The window now starts at the sample from second 10, so 0.5 GB in 10 seconds gives
    // 50,000,000. Counting from second 0 would give 75,000,000.
    guard.update(15 * GB / 10, 20);
    EXPECT_DOUBLE_EQ(guard.bytesPerSecond(), 50'000'000);
    // A second sample at the same time would divide by zero seconds, so the rate stays while the
    // byte count is still taken over.
    guard.update(2 * GB, 20);
    EXPECT_DOUBLE_EQ(guard.bytesPerSecond(), 50'000'000) << "no time passed";
    EXPECT_EQ(guard.lastSample()->bytes, 2 * GB);
    guard.reset();
    EXPECT_EQ(guard.bytesPerSecond(), 0);
    EXPECT_FALSE(guard.lastSample());
    EXPECT_EQ(guard.status(), DiskStatus::ok());
}

TEST(DiskGuard, AProviderWithoutAnswerKeepsTheStatus) {
    FixedSpace space;
    DiskGuard guard;
    space.free = 9 * GB;
    EXPECT_EQ(guard.check("/x", space, 0, 0), DiskStatus::warn(INFINITY));
    space.free.reset();
    EXPECT_EQ(guard.check("/x", space, GB, 10), DiskStatus::warn(INFINITY));
    EXPECT_DOUBLE_EQ(guard.bytesPerSecond(), 100'000'000) << "the rate is still updated";
    space.free = GB;
    EXPECT_EQ(guard.check("/x", space, GB, 11), DiskStatus::stop());
    // A missing answer must not lift a stop either; the earlier check showed the same for a
    // warning.
    space.free.reset();
    EXPECT_EQ(guard.check("/x", space, GB, 12), DiskStatus::stop());
}

TEST(DiskGuard, VolumeSpaceOfTheNearestExistingFolder) {
    divezuz::testing::TempDir dir;
    VolumeFreeSpaceProvider volume;
    const auto here = volume.availableBytes(dir.path());
    ASSERT_TRUE(here);
    EXPECT_GT(*here, 0);
    const auto deeper = volume.availableBytes(dir / "not/yet");
    ASSERT_TRUE(deeper);
    // Other programs may write between the two calls, so the figures may differ by up to 64 MB.
    EXPECT_NEAR(static_cast<double>(*deeper), static_cast<double>(*here), 64e6);
    EXPECT_TRUE(volume.availableBytes("/no/such/volume/anywhere"));
}

} // namespace
