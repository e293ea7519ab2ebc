#pragma once
/// Makes page views through the WebKitGTK page module, loaded the first time a page is asked for, so
/// that a studio showing no web page never maps WebKit, JavaScriptCore and GTK.

#include "platform/web/PageViewFactory.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace divezuz {

class LazyPageViewFactory final : public PageViewFactory {
public:
    /// The module's file name, and the folder under an installed prefix or the build tree it sits in.
    static constexpr const char* moduleName = "libdivezuz-pages.so";
    static constexpr const char* moduleFolder = "lib/divezuz";
    /// What the module exports: makes its factory for a queue, an optional data folder (nullptr for
    /// none) and the memory limit of each page's process in MiB (0: none). The name carries the
    /// interface's version, so a module of another build is refused rather than called with the wrong
    /// layout.
    static constexpr const char* entryPoint = "divezuz_make_page_view_factory_v2";
    using Entry = PageViewFactory* (*)(MainQueue& queue, const char* dataFolder, std::uint64_t memoryLimitMB);

    /// Construct on the main thread. Pages keep cookies and storage in `dataFolder`; without one they
    /// keep nothing. `module` defaults to the one found beside the running program.
    explicit LazyPageViewFactory(MainQueue& queue, std::optional<std::filesystem::path> dataFolder = {},
                                 std::optional<std::filesystem::path> module = locateModule());
    ~LazyPageViewFactory() override;
    LazyPageViewFactory(const LazyPageViewFactory&) = delete;
    LazyPageViewFactory& operator=(const LazyPageViewFactory&) = delete;

    /// Main thread. The first call loads the module; when that fails, this and every later call
    /// answer why.
    std::expected<std::shared_ptr<PageView>, std::string> makePageView(const PageViewConfig& config) override;
    MainQueue& mainQueue() override { return queue_; }
    bool onMainThread() const override { return std::this_thread::get_id() == mainThread_; }
    /// Chosen for this machine when the module is loaded (`PageMemoryLimit`).
    std::optional<std::uint64_t> pageMemoryLimitMB() const override { return memoryLimitMB_; }

    /// Main thread: whether the module has been loaded.
    bool loaded() const { return inner_ != nullptr; }

    /// The module in `lib/divezuz` beside the running program or up to three folders above it (the
    /// build tree and an installed prefix both have one). Only the program's own location counts:
    /// neither the environment nor the working folder can point the studio at other code.
    static std::optional<std::filesystem::path> locateModule();

private:
    std::expected<PageViewFactory*, std::string> load();

    MainQueue& queue_;
    std::optional<std::filesystem::path> dataFolder_;
    std::optional<std::filesystem::path> module_;
    std::thread::id mainThread_;
    // Main thread only, like every call that reaches them.
    std::unique_ptr<PageViewFactory> inner_;
    std::optional<std::string> failure_;
    std::optional<std::uint64_t> memoryLimitMB_;
};

} // namespace divezuz
