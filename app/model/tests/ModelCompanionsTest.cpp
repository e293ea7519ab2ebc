#include "ModelTestSupport.h"

#include "app/model/ModelCompanions.h"

#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace divezuz;
using namespace divezuz::testing;

TEST(ModelCompanions, TheBundleDecidesBetweenDevelopmentAndReleaseBuilds) {
    ModelFixture f;
    // The statistics file of a run without an endpoint goes to the test's own folder.
    ::setenv("XDG_STATE_HOME", (f.dir / "state").c_str(), 1);
    auto defaults = std::make_shared<UserDefaults>(f.dir / "defaults.json");
    (void)defaults->setBool(UsageStatistics::allowKey, true);
    f.start();

    const BundleInfo development(
        Json{{"build", " 57 "}, {"website", "$(DIVEZUZ_WEBSITE)"}, {"telemetryEndpoint", ""}});
    auto dev = ModelCompanions::make(f.queue, defaults, development, f.launch);
    ModelServices services;
    dev.attach(services);
    EXPECT_EQ(services.telemetry, dev.statistics);
    EXPECT_EQ(services.rating, dev.rating);
    dev.start(f.model);
    EXPECT_EQ(dev.installedBuild, "57");
    EXPECT_EQ(dev.privacyPage, "");
    EXPECT_FALSE(dev.updates->hasUpdater());
    EXPECT_FALSE(dev.checker->checking()) << "no web site to ask";
    EXPECT_FALSE(dev.statistics->started()) << "statistics need the debug switch in a development build";

    // A release build (its site here a closed loopback port) checks, has an updater and collects.
    const BundleInfo release(Json{{"build", "57"}, {"website", "https://127.0.0.1:1"}});
    auto rel = ModelCompanions::make(f.queue, defaults, release, f.launch);
    rel.start(f.model);
    EXPECT_TRUE(rel.checker->checking());
    EXPECT_TRUE(rel.updates->hasUpdater());
    EXPECT_TRUE(rel.statistics->started());
    EXPECT_EQ(rel.updates->downloadPage(), "https://127.0.0.1:1/download/");
    EXPECT_EQ(rel.privacyPage, "https://127.0.0.1:1/privacy/");
    const auto file = f.dir / "state" / "Divezuz" / "usage-statistics.jsonl";
    EXPECT_NE(readText(file).find(R"("userProperty":"distribution","value":"website")"), std::string::npos);
    ::unsetenv("XDG_STATE_HOME");
}
