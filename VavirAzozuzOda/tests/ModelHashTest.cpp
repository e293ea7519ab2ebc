/*
 * Checks both sides of hashing model values: equal ones must share a hash, including a scene
 * collection rebuilt from its written document, and ones differing in a single field must stay
 * apart in a set.
 */
#include "VavirAzozuzOda/model/ModelHash.h"
#include "VavirAzozuzOda/model/SceneCollectionDocument.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace divezuz;

TEST(ModelHash, EqualValuesHashEqual) {
    auto collection = SceneCollection::testSignal(true);
    auto copy = readSceneCollection(writeSceneCollection(collection).value()).value();
    ASSERT_EQ(copy, collection);
    EXPECT_EQ(std::hash<SceneCollection>{}(copy), std::hash<SceneCollection>{}(collection));

    TransitionSpec a = TransitionSpec::fade(300), b = a;
    // Zero and minus zero compare equal but differ in their bits, so a hash of the raw bits would
    // split equal specs.
    a.lumaSoftness = 0.0;
    b.lumaSoftness = -0.0;
    ASSERT_EQ(a, b);
    EXPECT_EQ(std::hash<TransitionSpec>{}(a), std::hash<TransitionSpec>{}(b)) << "both zeros hash as one";
}

TEST(ModelHash, DescriptorsKeyHashedSets) {
    SourceDescriptor colour(Uuid::random(), "c", SourceKind::color), stressed = colour, marked = colour;
    stressed.stress = true;
    // Present but empty bytes still differ from no bookmark.
    marked.bookmark = Bytes{};
    std::unordered_set<SourceDescriptor> set{colour, stressed, marked, colour};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.contains(stressed));

    std::unordered_set<FileRef> files{FileRef("/a"), FileRef("/a", Bytes{}), FileRef("/a", Bytes{1})};
    EXPECT_EQ(files.size(), 3u);
}
