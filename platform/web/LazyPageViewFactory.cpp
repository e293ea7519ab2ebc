#include "platform/web/LazyPageViewFactory.h"

#include "platform/foundation/ResourceDirectory.h"
#include "platform/web/PageMemoryLimit.h"

#include <dlfcn.h>
#include <unistd.h>

#include <system_error>

namespace divezuz {

namespace {

constexpr const char* pagesUnavailable = "Web pages are unavailable: ";

} // namespace

LazyPageViewFactory::LazyPageViewFactory(MainQueue& queue, std::optional<std::filesystem::path> dataFolder,
                                         std::optional<std::filesystem::path> module)
    : queue_(queue), dataFolder_(std::move(dataFolder)), module_(std::move(module)),
      mainThread_(std::this_thread::get_id()) {}

// The module stays mapped for the life of the process: GTK and WebKit cannot be unloaded, and the
// inner factory's destructor is module code.
LazyPageViewFactory::~LazyPageViewFactory() = default;

std::optional<std::filesystem::path> LazyPageViewFactory::locateModule() {
    const std::string relative = std::string(moduleFolder) + "/" + moduleName;
    return besideProgram({relative}, R_OK);
}

std::expected<PageViewFactory*, std::string> LazyPageViewFactory::load() {
    if (inner_) return inner_.get();
    if (failure_) return std::unexpected(*failure_);
    auto fail = [this](std::string why) {
        failure_ = pagesUnavailable + why;
        return std::unexpected(*failure_);
    };
    if (!module_)
        return fail(std::string("the page module ") + moduleName + " is not installed beside the program.");
    // RTLD_LOCAL: the module's own copies of library code stay out of the program's symbol lookups.
    void* handle = ::dlopen(module_->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        return fail(error ? error : "the page module could not be loaded.");
    }
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, entryPoint));
    if (!entry) {
        ::dlclose(handle);
        return fail(module_->string() + " is from another build of the studio.");
    }
    memoryLimitMB_ = PageMemoryLimit::forThisMachine();
    inner_.reset(entry(queue_, dataFolder_ ? dataFolder_->c_str() : nullptr, memoryLimitMB_.value_or(0)));
    if (!inner_) {
        memoryLimitMB_.reset();
        return fail("the page module did not start.");
    }
    return inner_.get();
}

std::expected<std::shared_ptr<PageView>, std::string>
LazyPageViewFactory::makePageView(const PageViewConfig& config) {
    auto pages = load();
    if (!pages) return std::unexpected(pages.error());
    return (*pages)->makePageView(config);
}

} // namespace divezuz
