#include "platform/web/LazyPageViewFactory.h"

#include "platform/web/GLibMainQueue.h"
#include "platform/web/PageMemoryLimit.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <exception>
#include <fstream>

namespace divezuz {
namespace {

// A module that cannot serve pages leaves a clear reason, the same for every later page, and the
// program running.
TEST(LazyPageViewFactory, AModuleThatCannotLoadIsAnErrorForEveryPage) {
    testing::TempDir dir("divezuz-pages-module");
    const auto notALibrary = dir / "libdivezuz-pages.so";
    std::ofstream(notALibrary) << "not a library";
    Dl_info standardLibrary{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&std::terminate), &standardLibrary), 0);

    struct Case {
        const char* name;
        std::optional<std::filesystem::path> module;
        std::string says;
    };
    for (const auto& c : {
             Case{
                 "none beside the program", std::nullopt,
                 "Web pages are unavailable: the page module libdivezuz-pages.so is not installed beside the "
                 "program."},
             Case{"not a library", notALibrary, notALibrary.string()},
             Case{"a library without the entry point", std::filesystem::path(standardLibrary.dli_fname),
                  "is from another build of the studio."},
         }) {
        SCOPED_TRACE(c.name);
        GLibMainQueue queue;
        LazyPageViewFactory pages(queue, {}, c.module);
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto made = pages.makePageView({});
            ASSERT_FALSE(made);
            EXPECT_TRUE(made.error().starts_with("Web pages are unavailable: ")) << made.error();
            EXPECT_NE(made.error().find(c.says), std::string::npos) << made.error();
        }
        EXPECT_FALSE(pages.loaded());
        EXPECT_FALSE(pages.pageMemoryLimitMB());
        EXPECT_EQ(&pages.mainQueue(), &queue);
        EXPECT_TRUE(pages.onMainThread());
    }
}

// The module built beside the test is found from the program's own location and is loaded only when
// a page is asked for; without a display its factory answers as WebKit's does.
TEST(LazyPageViewFactory, LoadsTheModuleBesideTheProgramWithTheFirstPage) {
    const auto module = LazyPageViewFactory::locateModule();
    ASSERT_TRUE(module) << "the build puts the module in lib/divezuz";
    EXPECT_EQ(module->filename(), "libdivezuz-pages.so");
    EXPECT_EQ(::dlopen(module->c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "not loaded before a page";

    ::unsetenv("DISPLAY");
    GLibMainQueue queue;
    LazyPageViewFactory pages(queue);
    EXPECT_FALSE(pages.loaded());
    EXPECT_FALSE(pages.pageMemoryLimitMB());
    auto made = pages.makePageView({});
    EXPECT_TRUE(pages.loaded());
    // Chosen for this machine as the module starts, and handed to it.
    EXPECT_GE(pages.pageMemoryLimitMB().value_or(0), PageMemoryLimit::floorMB);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "No display to draw web pages on.");
    void* loaded = ::dlopen(module->c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(loaded, nullptr);
    if (loaded) ::dlclose(loaded);
}

} // namespace
} // namespace divezuz
