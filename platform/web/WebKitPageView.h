#pragma once
/// A web page drawn off screen by WebKitGTK: a `WebKitWebView` in a borderless window beyond the
/// screen's corner, on GLib's default main context; its page runs in WebKit's own sandboxed web
/// process.

#include "platform/web/PageView.h"

#include <memory>
#include <string>
#include <vector>

struct _GCancellable;
struct _GtkWidget;
struct _WebKitUserContentManager;
struct _WebKitWebContext;
struct _WebKitWebView;

namespace divezuz {

class WebKitPageView final : public PageView, public std::enable_shared_from_this<WebKitPageView> {
public:
    /// Main thread, GTK initialised; `context` already knows the config's schemes.
    static std::shared_ptr<WebKitPageView> make(_WebKitWebContext* context, const PageViewConfig& config);
    ~WebKitPageView() override;

    void setEvents(PageEvents events) override;
    void setUserScripts(const std::vector<PageUserScript>& scripts) override;
    void loadURL(const std::string& url, double timeoutSeconds) override;
    void loadHTML(const std::string& html) override;
    void evaluateScript(const std::string& script, ScriptDone done = {}) override;
    void setSize(int width, int height) override;
    void takeSnapshot(double widthPoints, SnapshotDone done) override;
    void endWebProcess() override;
    double backingScale() const override;
    bool tellsPaints() const override { return true; }
    void close() override;

private:
    WebKitPageView() = default;
    void build(_WebKitWebContext* context, const PageViewConfig& config);
    void cancelLoadTimer();

    /// The GLib signal and callback trampolines; defined beside the implementation.
    friend struct WebKitPageViewSignals;

    _GtkWidget* window_ = nullptr;
    _WebKitWebView* view_ = nullptr;
    _WebKitUserContentManager* content_ = nullptr;
    /// Cancelled on close, so that outstanding snapshots and scripts finish at once.
    _GCancellable* cancellable_ = nullptr;
    std::vector<std::string> handlers_;
    /// One per handler name: what the message signal's trampoline gets back.
    struct HandlerBinding {
        WebKitPageView* view;
        std::string name;
    };
    std::vector<std::unique_ptr<HandlerBinding>> bindings_;
    PageEvents events_;
    unsigned loadTimer_ = 0;
    bool loadFailed_ = false;
    bool closed_ = false;
};

} // namespace divezuz
