/*
 * Checks the text rules for names: trimming Unicode white space at the ends, lower-casing beyond
 * ASCII, and a comparison that sorts as a file browser does.
 */
#include "platform/foundation/TextRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace divezuz {
namespace {

TEST(TextRules, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trimmingWhitespace("  \t\n Show \r\n"), "Show");
    // No-break space, em space and ideographic space are trimmed like ASCII ones.
    EXPECT_EQ(trimmingWhitespace("\u00A0\u2003Show\u3000"), "Show");
    EXPECT_EQ(trimmingWhitespace("a  b"), "a  b");
    EXPECT_EQ(trimmingWhitespace(" \n "), "");
    EXPECT_EQ(trimmingWhitespace("\xff x \xff"), "\xff x \xff"); // invalid UTF-8 is kept
}

TEST(TextRules, LowerCasesBeyondAscii) {
    EXPECT_EQ(lowercased("ÄRGER Main 2"), "ärger main 2");
    EXPECT_EQ(lowercased(""), "");
}

TEST(TextRules, OrdersNamesLikeAFileBrowser) {
    std::vector<std::string> names = {"file 10.jpg", "File 2.jpg", "file 1.jpg", "b.jpg", "A.jpg"};
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return localizedStandardCompare(a, b) < 0; });
    // Digits compare by value, so 2 comes before 10, and case does not separate "File" from
    // "file".
    EXPECT_EQ(names, (std::vector<std::string>{"A.jpg", "b.jpg", "file 1.jpg", "File 2.jpg", "file 10.jpg"}));
    EXPECT_EQ(localizedStandardCompare("x", "x"), 0);
}

} // namespace
} // namespace divezuz
