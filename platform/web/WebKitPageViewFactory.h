#pragma once
/// Makes WebKitGTK page views on the main thread of a queue whose thread iterates GLib's default
/// context. All its pages share one web context: one set of custom schemes and one data store.

#include "platform/web/PageViewFactory.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <thread>

struct _WebKitWebContext;

namespace divezuz {

class WebKitPageViewFactory final : public PageViewFactory {
public:
    /// Construct on the main thread. Pages keep cookies and storage in `dataFolder`; without one
    /// they keep nothing.
    explicit WebKitPageViewFactory(MainQueue& queue, std::optional<std::filesystem::path> dataFolder = {});
    ~WebKitPageViewFactory() override;

    std::expected<std::shared_ptr<PageView>, std::string> makePageView(const PageViewConfig& config) override;
    MainQueue& mainQueue() override { return queue_; }
    bool onMainThread() const override { return std::this_thread::get_id() == mainThread_; }

    /// What `makePageView` answers when GTK finds no X11 display.
    static constexpr const char* noDisplayMessage = "No display to draw web pages on.";

private:
    _WebKitWebContext* context();

    MainQueue& queue_;
    std::optional<std::filesystem::path> dataFolder_;
    std::thread::id mainThread_;
    _WebKitWebContext* context_ = nullptr;
    /// Schemes are registered once per context; the newest handler of a scheme answers. Shared with
    /// the registrations, which the context may keep longer than the factory.
    std::shared_ptr<std::map<std::string, PageSchemeHandler>> schemes_;
};

} // namespace divezuz
