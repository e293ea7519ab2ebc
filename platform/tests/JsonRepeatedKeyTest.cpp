// Member names that one object holds twice, in hand-written files.
#include "platform/foundation/JsonRepeatedKey.h"

#include <gtest/gtest.h>

namespace divezuz {
namespace {

TEST(JsonRepeatedKey, NamesThePathOfTheFirstRepeat) {
    const std::pair<const char*, std::optional<std::string>> rows[] = {
        {R"({"a": 1, "b": 2})", std::nullopt},
        {R"({"destinations": [], "duration": 5, "destinations": [{"id": "x"}]})", "destinations"},
        {R"({"d": [{"id": "a", "key": "k"}, {"id": "b", "key": "k", "key": "l"}]})", "d[1].key"},
        {R"({"d": [1, [2, 3], {"x": {"y": 1, "y": 2}}]})", "d[2].x.y"},
        // The same name in two objects, or an array holding equal values, is no repeat.
        {R"({"a": {"id": 1}, "b": {"id": 1}, "c": [1, 1]})", std::nullopt},
        {R"({"a": 1, "A": 2})", std::nullopt},
        {R"([{"k": 1}, {"k": 1, "k": 2}])", "[1].k"},
        {"", std::nullopt},
    };
    for (const auto& [text, path] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json::firstRepeatedKey(text), path);
    }
    EXPECT_EQ(json::firstRepeatedKey(std::string(100000, '[')), std::nullopt) << "no stack spent on depth";
}

} // namespace
} // namespace divezuz
