// The one nesting rule of every walk of nested scenes: cycles cut, eight levels below the top.
#include "VavirAzozuzOda/model/ScenePath.h"

#include <gtest/gtest.h>

#include <vector>

namespace divezuz {
namespace {

// The test walks one path down scene by scene, and tries the refused steps at each level before it
// takes the next allowed one.
TEST(ScenePath, EntersEightLevelsBelowTheTopAndNeverASceneTwice) {
    std::vector<Uuid> scenes;
    // Makes maxDepth + 2 ids: the top, one for each level below it, and a last one that is left
    // over for the step that must be refused. With eight levels that is ten ids, 0 to 9.
    for (int i = 0; i <= ScenePath::maxDepth + 1; ++i)
        scenes.push_back(Uuid::random());

    ScenePath path;
    for (int level = 0; level <= ScenePath::maxDepth; ++level) {
        auto deeper = path.entering(scenes[std::size_t(level)]);
        ASSERT_TRUE(deeper) << "level " << level;
        EXPECT_FALSE(deeper->entering(scenes[0])) << "the top scene again is a cycle";
        EXPECT_FALSE(deeper->entering(scenes[std::size_t(level)])) << "a scene inside itself";
        // The longer path comes back as an optional, and the loop goes on from it: after level 3
        // the path holds scenes 0 to 3.
        path = *deeper;
    }
    EXPECT_EQ(path.size(), ScenePath::maxDepth + 1);
    // This id was not entered before, so only the depth can refuse it.
    EXPECT_FALSE(path.entering(scenes.back())) << "one level too deep";
    EXPECT_TRUE(path.contains(scenes[3]));
    EXPECT_FALSE(path.contains(scenes.back()));
}

TEST(ScenePath, OnlySceneAndGroupSourcesShowAScene) {
    const Uuid content = Uuid::random();
    SourceDescriptor group(Uuid::random(), "Group", SourceKind::group);
    group.sceneID = content;
    EXPECT_EQ(shownScene(group), content);
    SourceDescriptor emptyScene(Uuid::random(), "Scene", SourceKind::scene);
    EXPECT_EQ(shownScene(emptyScene), std::nullopt);
    SourceDescriptor color(Uuid::random(), "Color", SourceKind::color);
    color.sceneID = content;
    EXPECT_EQ(shownScene(color), std::nullopt) << "a stray scene id on another kind shows nothing";
}

} // namespace
} // namespace divezuz
