/*
 * Checks a typed key-value store kept in one JSON file: reading back, damaged or odd files,
 * refused values, failed saves and concurrent writers. Setters write the file before they return,
 * so many tests open a second store on the same path while the first is still alive and compare.
 * Whatever the store cannot read is kept under another name, which keptAside() reports, before a
 * new file takes its place.
 */
#include "platform/foundation/UserDefaults.h"

#include <cmath>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/NotAFile.h"
#include "tests/support/TempDir.h"

namespace divezuz {
namespace {

TEST(UserDefaults, ValuesSurviveAReloadAndReadTyped) {
    testing::TempDir dir;
    auto file = dir / "Divezuz" / "defaults.json"; // the folder is made on first save
    {
        UserDefaults defaults(file);
        EXPECT_FALSE(defaults.contains("appearance"));
        ASSERT_TRUE(defaults.setString("appearance", "dark"));
        ASSERT_TRUE(defaults.setBool("developerTools", true));
        ASSERT_TRUE(defaults.setInt("launches", 12));
        ASSERT_TRUE(defaults.setDouble("ratio", 0.75));
        ASSERT_TRUE(defaults.setValue("update", Json{{"minimum", "2.1"}, {"url", "https://example.org/a"}}));
        ASSERT_TRUE(defaults.setString("temp", "x"));
        ASSERT_TRUE(defaults.remove("temp"));
        // Removing a key that is not there counts as success.
        ASSERT_TRUE(defaults.remove("never-set"));
    }
    UserDefaults reloaded(file);
    EXPECT_EQ(reloaded.string("appearance"), "dark");
    EXPECT_EQ(reloaded.boolean("developerTools"), true);
    EXPECT_EQ(reloaded.integer("launches"), 12);
    // An integer can be read as a floating-point number, but 0.75 is not rounded to an integer: it
    // reads as absent.
    EXPECT_EQ(reloaded.number("launches"), 12.0);
    EXPECT_EQ(reloaded.number("ratio"), 0.75);
    EXPECT_EQ(reloaded.integer("ratio"), std::nullopt);
    EXPECT_EQ(reloaded.string("launches"), std::nullopt);
    EXPECT_EQ(reloaded.value("update").value()["url"], "https://example.org/a");
    EXPECT_FALSE(reloaded.contains("temp"));
    // Sorted, pretty, slashes as they are.
    EXPECT_NE(testing::readFile(file).find("\"url\": \"https://example.org/a\""), std::string::npos);
}

TEST(UserDefaults, DamagedFileIsMovedAsideNotOverwritten) {
    // Cut-off JSON, valid JSON whose top level is not an object, and an empty file are all treated
    // as damage.
    for (std::string damaged : {"{\"a\": tru", "[1, 2]", "\"just text\"", ""}) {
        testing::TempDir dir;
        auto file = dir / "defaults.json";
        testing::writeFile(file, damaged);
        UserDefaults defaults(file);
        EXPECT_FALSE(defaults.contains("a"));
        ASSERT_TRUE(defaults.keptAside());
        EXPECT_TRUE(defaults.keptAside()->filename().string().starts_with("defaults.json.unreadable-"));
        EXPECT_EQ(testing::readFile(*defaults.keptAside()), damaged);
        ASSERT_TRUE(defaults.setBool("a", true));
        EXPECT_EQ(UserDefaults(file).boolean("a"), true);
        // Read again after the save, to show that writing the new file left the kept one
        // untouched.
        EXPECT_EQ(testing::readFile(*defaults.keptAside()), damaged);
    }
}

TEST(UserDefaults, WhatIsNoFileInItsPlaceIsMovedAsideWithoutWaitingOnIt) {
    for (testing::NotAFile kind : testing::allNotAFiles) {
        SCOPED_TRACE(std::string(testing::toString(kind)));
        testing::TempDir dir;
        auto file = dir / "defaults.json";
        testing::makeNotAFile(file, kind);
        // Optional, so that the construction itself happens inside the timed call.
        std::optional<UserDefaults> defaults;
        ASSERT_TRUE(testing::returnsWithoutWaiting([&] { defaults.emplace(file); }, {file}));
        ASSERT_TRUE(defaults->keptAside());
        // symlink_status does not follow links, so a link left behind would be noticed even if its
        // target is missing.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file)));
        ASSERT_TRUE(defaults->setBool("a", true));
        EXPECT_EQ(UserDefaults(file).boolean("a"), true);
        // The replacement is an ordinary file, so loading it sets nothing aside.
        EXPECT_FALSE(UserDefaults(file).keptAside());
    }
}

TEST(UserDefaults, AValueOfAnotherTypeHasTheFileCopiedAsideBeforeItIsReplaced) {
    testing::TempDir dir;
    auto file = dir / "defaults.json";
    const std::string original = R"({"volume": "loud", "url": "https://example.org", "gone": null})";
    testing::writeFile(file, original);
    UserDefaults defaults(file);
    EXPECT_EQ(defaults.string("url"), "https://example.org");
    EXPECT_EQ(defaults.number("missing"), std::nullopt);
    EXPECT_EQ(defaults.string("gone"), std::nullopt);
    EXPECT_FALSE(defaults.keptAside()) << "absent and null values are no damage";
    EXPECT_EQ(defaults.number("volume"), std::nullopt);
    // Reading the value as the wrong type is enough to make the copy; it exists before anything is
    // saved.
    ASSERT_TRUE(defaults.keptAside());
    ASSERT_TRUE(defaults.setDouble("volume", 0.5));
    EXPECT_EQ(testing::readFile(*defaults.keptAside()), original) << "kept byte for byte";
    // Replacing one value leaves the other keys of the file in place.
    EXPECT_EQ(UserDefaults(file).string("url"), "https://example.org");
}

TEST(UserDefaults, UnwritableValuesAreRefusedWithoutSpoilingTheStore) {
    testing::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    ASSERT_TRUE(defaults.setDouble("volume", 0.5));
    // JSON has no way to write NaN or infinity, so the value is refused before it reaches the
    // store.
    auto nan = defaults.setDouble("volume", std::nan(""));
    ASSERT_FALSE(nan);
    EXPECT_EQ(nan.error().kind, UserDefaultsError::Kind::unwritableValue);
    EXPECT_NE(nan.error().message().find("volume"), std::string::npos);
    // The infinity sits inside an array inside an object, so the check has to look into nested
    // values.
    EXPECT_FALSE(defaults.setValue("deep", Json{{"x", {INFINITY}}}));
    // The refused call has not replaced the earlier value in memory; the last line checks the same
    // for the file.
    EXPECT_EQ(defaults.number("volume"), 0.5);
    EXPECT_TRUE(defaults.setBool("other", false)); // later saves still work
    EXPECT_EQ(UserDefaults(dir / "defaults.json").number("volume"), 0.5);
}

TEST(UserDefaults, FailedSaveKeepsTheValueForThisRun) {
    testing::TempDir dir;
    // A plain file where the folder belongs makes creating the folder fail.
    testing::writeFile(dir / "blocker", "a file where the folder should be");
    UserDefaults defaults(dir / "blocker" / "defaults.json");
    auto result = defaults.setString("k", "v");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, UserDefaultsError::Kind::fileWrite);
    // The value stays readable in memory although the save failed.
    EXPECT_EQ(defaults.string("k"), "v");
    // The obstacle is still there, so trying to save again fails as well.
    EXPECT_FALSE(defaults.synchronize());
}

TEST(UserDefaults, ConcurrentWritersLoseNothing) {
    testing::TempDir dir;
    auto file = dir / "defaults.json";
    UserDefaults defaults(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread writes its own 25 keys, 100 in all. Results are ignored here, because a
            // lost write shows up in the reload below.
            for (int i = 0; i < 25; ++i)
                (void)defaults.setInt(fmt::format("k{}_{}", t, i), i);
        });
    for (auto& th : threads)
        th.join();
    // Read from disk, so a save that overwrote another thread's newer state would show as a
    // missing key.
    UserDefaults reloaded(file);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(reloaded.integer(fmt::format("k{}_{}", t, i)), i);
}

} // namespace
} // namespace divezuz
