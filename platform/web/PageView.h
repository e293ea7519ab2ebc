#pragma once
/// An off-screen web page as the studio's browser code sees it. The WebKitGTK view stands behind it
/// in the application; tests put a fake in its place. Every call and callback is on the main thread.

#include "platform/image/Bitmap.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace divezuz {

/// A finished page picture. Its pixels become a premultiplied RGBA bitmap only when asked, on any
/// thread, so that the conversion stays off the main thread.
struct PageSnapshot {
    int width = 0;
    int height = 0;
    std::function<Bitmap()> pixels;
};

/// A script the page runs on every load.
struct PageUserScript {
    std::string source;
    /// Every frame, or the main frame only.
    bool allFrames = false;
    /// Before any script of the page, or once the document has been parsed.
    bool atDocumentStart = false;
};

/// The answer of a custom URL scheme.
struct PageSchemeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};
enum class PageSchemeFailure { fileDoesNotExist, badServerResponse };
/// Called on the main thread with the request's whole URL.
using PageSchemeHandler =
    std::function<std::expected<PageSchemeResponse, PageSchemeFailure>(const std::string&)>;

/// What a page view is made with; fixed for its life.
struct PageViewConfig {
    int width = 1280;
    int height = 720;
    /// Joins the user agent.
    std::string applicationName;
    /// Names under which the page may post messages (`webkit.messageHandlers.<name>.postMessage`).
    std::vector<std::string> messageHandlers;
    /// Custom URL schemes, served as secure and open to every origin.
    std::vector<std::pair<std::string, PageSchemeHandler>> schemes;
};

/// Why a page's web process ended, as WebKit tells it.
enum class PageProcessEnd { crashed, exceededMemoryLimit, endedOnRequest };

/// The reason in words, for the log.
constexpr std::string_view describe(PageProcessEnd reason) {
    switch (reason) {
    case PageProcessEnd::crashed:
        return "crashed";
    case PageProcessEnd::exceededMemoryLimit:
        return "exceeded its memory limit";
    case PageProcessEnd::endedOnRequest:
        return "ended on request";
    }
    return "ended";
}

/// What the page reports; each runs on the main thread.
struct PageEvents {
    std::function<void()> committed;
    /// A successful load finished.
    std::function<void()> finished;
    /// A load failed before (`provisional`) or after it committed.
    std::function<void(bool provisional, const std::string& message)> failed;
    /// The page's web process ended, and why.
    std::function<void(PageProcessEnd reason)> processEnded;
    /// A message posted to one of the handler names; no text when the page posted something else.
    std::function<void(const std::string& handler, std::optional<std::string> text)> message;
    /// The page drew something new (only from a view whose `tellsPaints` is true).
    std::function<void()> painted;
};

class PageView {
public:
    virtual ~PageView() = default;

    /// The picture or, failing that, the error's text; both absent when the picture could not be
    /// read.
    using SnapshotDone =
        std::function<void(std::optional<PageSnapshot> picture, std::optional<std::string> error)>;
    /// The script's result as text, or the error's text.
    using ScriptDone = std::function<void(std::expected<std::string, std::string> result)>;

    virtual void setEvents(PageEvents events) = 0;
    /// Replaces every user script; they take effect with the next load.
    virtual void setUserScripts(const std::vector<PageUserScript>& scripts) = 0;

    /// http, https or file; a load that has not committed after `timeoutSeconds` is stopped and
    /// fails.
    virtual void loadURL(const std::string& url, double timeoutSeconds) = 0;
    virtual void loadHTML(const std::string& html) = 0;
    /// Runs `script` in the main frame; `done` may be empty.
    virtual void evaluateScript(const std::string& script, ScriptDone done = {}) = 0;
    virtual void setSize(int width, int height) = 0;

    /// Starts a snapshot of the visible page, `widthPoints` wide, with a transparent background and
    /// without waiting for pending screen updates. `done` runs later on the main thread, or never
    /// when the page hangs.
    virtual void takeSnapshot(double widthPoints, SnapshotDone done) = 0;

    /// Ends the page's web process; `processEnded` follows.
    virtual void endWebProcess() = 0;
    /// Pixels per point of the surface the page is drawn on.
    virtual double backingScale() const = 0;
    /// Whether the view reports each time the page draws (`PageEvents::painted`); a view that does not
    /// is taken to draw all the time.
    virtual bool tellsPaints() const { return false; }

    /// Stops loading, forgets scripts, handlers and events, and destroys the page. Nothing is
    /// reported afterwards; a second call does nothing.
    virtual void close() = 0;
};

} // namespace divezuz
