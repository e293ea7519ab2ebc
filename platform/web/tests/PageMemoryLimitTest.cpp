#include "platform/web/PageMemoryLimit.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace divezuz {
namespace {

// A quarter of the machine, never more than half of what it has free, lowered (never raised) by the
// setting, and never below what a page needs to run at all.
TEST(PageMemoryLimit, AQuarterOfTheMachineNeverMoreThanItCanSpare) {
    struct Case {
        const char* name;
        std::uint64_t total, available;
        std::optional<std::uint64_t> requested;
        std::uint64_t limit;
    } cases[] = {
        {"an idle 23 GB machine: a quarter", 23552, 21000, std::nullopt, 5888},
        {"a busy one: half of what is free", 23552, 4000, std::nullopt, 2000},
        {"the setting lowers it", 23552, 21000, 300, 300},
        {"the setting never raises it", 8192, 6000, 100000, 2048},
        {"never below a page's floor", 512, 40, std::nullopt, PageMemoryLimit::floorMB},
        {"a setting below the floor", 8192, 6000, 1, PageMemoryLimit::floorMB},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageMemoryLimit::choose(c.total, c.available, c.requested), c.limit) << c.name;
}

TEST(PageMemoryLimit, ReadsTheMachineAndTheSetting) {
    auto machine = PageMemoryLimit::parseMeminfo("MemTotal:       24117248 kB\n"
                                                 "MemFree:         1000000 kB\n"
                                                 "MemAvailable:   21504000 kB\n");
    ASSERT_TRUE(machine);
    EXPECT_EQ(machine->totalMB, 23552u);
    EXPECT_EQ(machine->availableMB, 21000u);
    // A kernel without MemAvailable, or a damaged figure, gives no limit of ours rather than a wrong one.
    EXPECT_FALSE(PageMemoryLimit::parseMeminfo("MemTotal: 24117248 kB\nMemFree: 1 kB\n"));
    EXPECT_FALSE(PageMemoryLimit::parseMeminfo("MemTotal: lots kB\nMemAvailable: 1 kB\n"));

    for (const char* bad : {"", "0", "-5", "12MB", "1e3", " 300"})
        EXPECT_FALSE(PageMemoryLimit::parseSetting(bad)) << bad;
    EXPECT_FALSE(PageMemoryLimit::parseSetting(nullptr));
    EXPECT_EQ(PageMemoryLimit::parseSetting("300"), 300u);

    testing::TempDir dir("divezuz-meminfo");
    std::ofstream(dir / "meminfo") << "MemTotal: 8388608 kB\nMemAvailable: 6291456 kB\n";
    ::setenv("DIVEZUZ_PAGE_MEMORY_MB", "300", 1);
    EXPECT_EQ(PageMemoryLimit::forThisMachine(dir / "meminfo"), 300u);
    ::unsetenv("DIVEZUZ_PAGE_MEMORY_MB");
    EXPECT_EQ(PageMemoryLimit::forThisMachine(dir / "meminfo"), 2048u);
    EXPECT_FALSE(PageMemoryLimit::forThisMachine(dir / "missing"));
}

} // namespace
} // namespace divezuz
