#pragma once
/// Makes WebKitGTK page views on the main thread of a queue whose thread iterates GLib's default
/// context. All its pages share one web context: one set of custom schemes and one data store.

#include "platform/web/PageViewFactory.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <thread>

struct _WebKitWebContext;

namespace divezuz {

class WebKitPageViewFactory final : public PageViewFactory {
public:
    /// How often a page's process measures its memory against the limit, in seconds. WebKit's own
    /// 30 s let a page that allocates fast take gigabytes between two looks.
    static constexpr double memoryPollSeconds = 1.0;

    /// Construct on the main thread. Pages keep cookies and storage in `dataFolder`; without one
    /// they keep nothing. With `memoryLimitMB`, a page's process that uses more is ended by WebKit
    /// (`PageProcessEnd::exceededMemoryLimit`).
    explicit WebKitPageViewFactory(MainQueue& queue, std::optional<std::filesystem::path> dataFolder = {},
                                   std::optional<std::uint64_t> memoryLimitMB = {});
    ~WebKitPageViewFactory() override;

    std::expected<std::shared_ptr<PageView>, std::string> makePageView(const PageViewConfig& config) override;
    MainQueue& mainQueue() override { return queue_; }
    bool onMainThread() const override { return std::this_thread::get_id() == mainThread_; }
    std::optional<std::uint64_t> pageMemoryLimitMB() const override { return memoryLimitMB_; }

    /// What `makePageView` answers when GTK finds no X11 display.
    static constexpr const char* noDisplayMessage = "No display to draw web pages on.";

private:
    _WebKitWebContext* context();

    MainQueue& queue_;
    std::optional<std::filesystem::path> dataFolder_;
    std::optional<std::uint64_t> memoryLimitMB_;
    std::thread::id mainThread_;
    _WebKitWebContext* context_ = nullptr;
    /// Schemes are registered once per context; the newest handler of a scheme answers. Shared with
    /// the registrations, which the context may keep longer than the factory.
    std::shared_ptr<std::map<std::string, PageSchemeHandler>> schemes_;
};

} // namespace divezuz
