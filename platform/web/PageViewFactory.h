#pragma once
/// Where browser sources get their page views from: WebKitGTK in the studio, fakes in tests.

#include "platform/dispatch/MainQueue.h"
#include "platform/web/PageView.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace divezuz {

/// Makes page views for the main thread of the queue it hands out.
class PageViewFactory {
public:
    virtual ~PageViewFactory() = default;

    /// Main thread: a new page at the configured size, or why none can be made (no display).
    virtual std::expected<std::shared_ptr<PageView>, std::string>
    makePageView(const PageViewConfig& config) = 0;
    /// The queue whose thread pages live on.
    virtual MainQueue& mainQueue() = 0;
    /// True on that thread.
    virtual bool onMainThread() const = 0;
    /// Main thread: the memory (MiB) one page's web process may use before its engine ends it; none
    /// before the first page is made, or when pages have no limit of ours.
    virtual std::optional<std::uint64_t> pageMemoryLimitMB() const { return std::nullopt; }
};

} // namespace divezuz
