// The page module's one entry point: everything else in it stays hidden, so that its copies of
// library code never stand in for the program's.
#include "platform/web/LazyPageViewFactory.h"
#include "platform/web/WebKitPageViewFactory.h"

extern "C" __attribute__((visibility("default"))) divezuz::PageViewFactory*
divezuz_make_page_view_factory_v1(divezuz::MainQueue& queue, const char* dataFolder) {
    std::optional<std::filesystem::path> folder;
    if (dataFolder) folder = dataFolder;
    return new divezuz::WebKitPageViewFactory(queue, std::move(folder));
}

// The name above is the one the program looks up.
static_assert(std::string_view(divezuz::LazyPageViewFactory::entryPoint) ==
              "divezuz_make_page_view_factory_v1");
