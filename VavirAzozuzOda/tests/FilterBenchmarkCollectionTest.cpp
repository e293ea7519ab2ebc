// The filter benchmark collection: its fixed content, fresh identifiers per call, a JSON round trip.
#include "VavirAzozuzOda/harness/FilterBenchmarkCollection.h"
#include "VavirAzozuzOda/model/ModelJson.h"
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

namespace divezuz {
namespace {

TEST(FilterBenchmarkCollection, SixLayersOfThreeFiltersOnBothCanvases) {
    const auto c = filterBenchmarkCollection(false);
    std::vector<std::string> names;
    for (const auto& s : c.sources) {
        names.push_back(s.name);
        ASSERT_TRUE(s.filters) << s.name;
        EXPECT_EQ(s.filters->size(), 3u) << s.name;
        for (const auto& f : *s.filters)
            EXPECT_TRUE(f.enabled);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Test signal", "Marker", "Title", "Keyed panel", "Lower third",
                                               "Ticker"}));
    EXPECT_EQ(c.sources[3].width, 1280);
    EXPECT_EQ(c.sources[4].colorHex, "#2B2526CC");
    EXPECT_EQ((*c.sources[4].filters)[0].options.at("type"), "box");
    EXPECT_EQ((*c.sources[3].filters)[0].params.at("similarity"), 80);
    ASSERT_EQ(c.scenes.size(), 1u);
    const auto& items = c.scenes[0].items;
    ASSERT_EQ(items.size(), 6u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(items[static_cast<std::size_t>(3 + i)].sourceID,
                  c.sources[static_cast<std::size_t>(3 + i)].id);
    const auto ticker = items[5].layout(CanvasID::vertical);
    EXPECT_DOUBLE_EQ(ticker.y, 0.635);
    EXPECT_EQ(ticker.fit, BoundsType::fit);
    EXPECT_DOUBLE_EQ(items[3].layout(CanvasID::landscape).x, 0.72);

    EXPECT_TRUE(filterBenchmarkCollection(true).sources[0].avSync);
    const auto other = filterBenchmarkCollection(false);
    EXPECT_NE(other.sources[3].id, c.sources[3].id);
    EXPECT_NE((*other.sources[0].filters)[0].id, (*c.sources[0].filters)[0].id);
    EXPECT_EQ((*other.sources[4].filters)[0].params, (*c.sources[4].filters)[0].params);

    auto decoded = decodeSceneCollection(toJson(c));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, c) << "every parameter survives JSON";
}

} // namespace
} // namespace divezuz
