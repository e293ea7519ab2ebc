// The page module's one entry point: everything else in it stays hidden, so that its copies of
// library code never stand in for the program's.
#include "platform/web/LazyPageViewFactory.h"
#include "platform/web/WebKitPageViewFactory.h"

extern "C" __attribute__((visibility("default"))) divezuz::PageViewFactory*
divezuz_make_page_view_factory_v2(divezuz::MainQueue& queue, const char* dataFolder,
                                  std::uint64_t memoryLimitMB) {
    std::optional<std::filesystem::path> folder;
    if (dataFolder) folder = dataFolder;
    std::optional<std::uint64_t> limit;
    if (memoryLimitMB > 0) limit = memoryLimitMB;
    return new divezuz::WebKitPageViewFactory(queue, std::move(folder), limit);
}

// The name above is the one the program looks up.
static_assert(std::string_view(divezuz::LazyPageViewFactory::entryPoint) ==
              "divezuz_make_page_view_factory_v2");
