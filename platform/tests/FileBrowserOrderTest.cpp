/*
 * Sorts file names with localizedStandardCompare as the ordering and checks the resulting
 * sequence.
 */
#include "platform/text/UnicodeText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace divezuz {
namespace {

TEST(FileBrowserOrder, IgnoresCaseAndComparesNumbersByValue) {
    std::vector<std::string> names = {"file 10.jpg", "File 2.jpg", "file 1.jpg", "b.jpg", "A.jpg"};
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return localizedStandardCompare(a, b) < 0; });
    // Plain byte order would give A.jpg, File 2.jpg, b.jpg, file 1.jpg, file 10.jpg.
    EXPECT_EQ(names, (std::vector<std::string>{"A.jpg", "b.jpg", "file 1.jpg", "File 2.jpg", "file 10.jpg"}));
    EXPECT_EQ(localizedStandardCompare("x", "x"), 0);
}

} // namespace
} // namespace divezuz
