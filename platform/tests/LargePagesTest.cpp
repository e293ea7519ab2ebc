#include "platform/image/LargePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace divezuz::image_detail {
namespace {

/// The kernel's flags of the mapping that holds `address` ("" when none does), from /proc/self/smaps.
std::string mappingFlags(std::uintptr_t address) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            inside = address >= from && address < to;
            continue;
        }
        if (inside && line.starts_with("VmFlags:")) return line + " ";
    }
    return "";
}

// A float intermediate of a 720p picture lies in a mapping of its own, aligned to a 2 MB page and
// marked for large pages, so that drawing into it the first time faults in a handful of large pages
// rather than thousands of small ones; freed, the mapping goes. Small ones come from the heap as before.
TEST(LargePages, ALargeIntermediateLiesInLargePagesOfItsOwn) {
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage"))
        GTEST_SKIP() << "a kernel without large pages for anonymous memory";
    auto grid = std::make_unique<std::vector<float, LargePageAllocator<float>>>(std::size_t(1280) * 720 * 4);
    const auto at = reinterpret_cast<std::uintptr_t>(grid->data());
    EXPECT_EQ(at % (std::size_t(2) << 20), 0u);
    EXPECT_NE(mappingFlags(at).find(" hg "), std::string::npos) << mappingFlags(at);
    (*grid)[grid->size() - 1] = 1; // the last float is within the mapping
    grid.reset();
    EXPECT_EQ(mappingFlags(at), "") << "given back";

    std::vector<float, LargePageAllocator<float>> small(1000, 2.0f);
    EXPECT_EQ(mappingFlags(reinterpret_cast<std::uintptr_t>(small.data())).find(" hg "), std::string::npos);
    small.resize(std::size_t(1) << 20, 3.0f); // grown from the heap into a mapping of its own
    EXPECT_EQ(small[999], 2.0f);
    EXPECT_EQ(small.back(), 3.0f);
    EXPECT_NE(mappingFlags(reinterpret_cast<std::uintptr_t>(small.data())).find(" hg "), std::string::npos);
}

} // namespace
} // namespace divezuz::image_detail
