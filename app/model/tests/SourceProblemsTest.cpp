#include "ModelTestSupport.h"

#include "app/model/SourceProblems.h"

#include "VavirAzozuzOda/filters/FilterRuntime.h"

#include <gtest/gtest.h>

using namespace divezuz;
using namespace divezuz::testing;

namespace {

// A LUT whose file the parser refuses leaves the source showing without its effect, and the source's
// problem names the filter, the file and the parser's reason; a filter turned off, or whose file is
// good, is no problem.
TEST(SourceProblems, ALutFilterWhoseFileIsRefusedIsSaidWithTheParsersReason) {
    ModelFixture fixture;
    AppModel& m = fixture.start();
    writeFile(fixture.dir / "big.cube", "LUT_3D_SIZE 1000\n0 0 0\n");
    writeFile(fixture.dir / "fine.cube",
              "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    auto graded = [&](const char* name, const char* file, bool enabled) {
        SourceDescriptor source = colour(name);
        FilterSpec look(FilterKind::lut, "Look");
        look.file = FileRef{(fixture.dir / file).string()};
        look.enabled = enabled;
        source.filters = std::vector<FilterSpec>{look};
        return source;
    };
    SceneCollection collection;
    StudioScene main = sceneNamed("Main");
    for (const SourceDescriptor& source :
         {graded("Backdrop", "big.cube", true), graded("Off", "big.cube", false),
          graded("Graded", "fine.cube", true)}) {
        main.items.push_back(layerOf(source));
        collection.sources.push_back(source);
    }
    collection.activeSceneID = main.id;
    collection.scenes.push_back(main);
    open(m, collection);
    fixture.queue.runUntilIdle();
    FilterRuntime::shared().waitUntilIdle();

    const auto problems = sourceProblems(m.collection(), m.engine());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].name, "Backdrop");
    EXPECT_EQ(problems[0].sentence,
              "The filter “Look” has no effect: “big.cube”: LUT_3D_SIZE 1000 is not supported (2 to 65).");
}

} // namespace
