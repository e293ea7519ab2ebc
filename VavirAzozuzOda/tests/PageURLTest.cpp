#include "VavirAzozuzOda/browser/PageURL.h"

#include <gtest/gtest.h>

namespace divezuz {
namespace {

TEST(PageURL, NormalisesTypedAddresses) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", std::nullopt},
        {"   \n", std::nullopt},
        {"https://", std::nullopt},
        {"HTTP://", std::nullopt},
        {"  https://example.com/overlay?x=1  ", "https://example.com/overlay?x=1"},
        {"example.com/alerts", "https://example.com/alerts"},
        // A first path segment with a colon is no URL reference; typed without a scheme it is refused.
        {"127.0.0.1:8080/page", std::nullopt},
        {"http://localhost:3000", "http://localhost:3000"},
        {"file:///tmp/page.html", "file:///tmp/page.html"},
        {"javascript:alert(1)", std::nullopt},
        {"ftp://example.com/x", std::nullopt},
        {"http:///nohost", std::nullopt},
        {"has spaces inside", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(pageURL(text), expected) << "'" << text << "'";
}

} // namespace
} // namespace divezuz
