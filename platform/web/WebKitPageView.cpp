/*
 * Drives one off-screen WebKitGTK view and turns its GObject signals and asynchronous results into
 * the callbacks of PageEvents, ScriptDone and SnapshotDone. make() builds the view and its hidden
 * window; loads, scripts and snapshots then go out through WebKitPageView's methods, and their
 * outcomes come back through the static functions of WebKitPageViewSignals. Signal and timer
 * callbacks hold a plain pointer to the view, so close() has to disconnect them before it lets go
 * of the widgets. Script and snapshot requests hold only a weak reference and drop their answer
 * once the view is closed.
 */
#include "platform/web/WebKitPageView.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace divezuz {

namespace {

/// Where the page's window sits, beyond the top-left corner of every screen (X11 coordinates are
/// 16-bit: with pages up to 4096 pixels this stays in range).
constexpr int kHiddenOffset = -20000;

/// A cairo surface released with the last copy.
std::shared_ptr<cairo_surface_t> adoptSurface(cairo_surface_t* surface) {
    // Takes over the caller's one reference without adding another, so the caller must not destroy
    // the surface afterwards.
    return {surface, cairo_surface_destroy};
}

/// Cairo's ARGB32 (premultiplied, native-endian words) as premultiplied RGBA bytes.
Bitmap rgbaFrom(cairo_surface_t* surface) {
    // Completes pending drawing first, since the loop below reads the pixel memory directly.
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // RGB24 leaves the top byte of each word undefined, so alpha is written as 255 rather than
    // read from it.
    const bool opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    Bitmap out(w, h);
    if (!data) return out;
    for (int y = 0; y < h; ++y) {
        // The stride counts bytes and may exceed 4 * w, so the row is found from the byte pointer
        // before the cast to words.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
        std::uint8_t* o = out.pixel(0, y);
        for (int x = 0; x < w; ++x, o += 4) {
            const std::uint32_t p = row[x];
            // Shifting the whole word gives the same result on either byte order: half-transparent
            // premultiplied red, 0x80800000, becomes the bytes 0x80, 0x00, 0x00, 0x80.
            o[0] = std::uint8_t(p >> 16);
            o[1] = std::uint8_t(p >> 8);
            o[2] = std::uint8_t(p);
            o[3] = opaque ? 255 : std::uint8_t(p >> 24);
        }
    }
    return out;
}

// User data of one asynchronous WebKit call: allocated by the request and taken back into a
// unique_ptr by the finishing callback, which frees it. The weak reference lets the view go while
// the call is still out.
template <typename Done> struct AsyncBox {
    std::weak_ptr<WebKitPageView> view;
    Done done;
};

// Text for a script's result. A string comes back bare, without quotes; other values come as JSON,
// so {a: 1} gives {"a":1}. What JSON cannot express, such as a function, falls back to its
// JavaScript string form.
std::string describe(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value)) return "undefined";
    gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    if (!text) text = jsc_value_to_string(value);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

} // namespace

// A friend of WebKitPageView with static functions only, because GLib calls back through plain C
// function pointers and hands the object over as `data`.
struct WebKitPageViewSignals {
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<WebKitPageView*>(data);
        switch (event) {
        case WEBKIT_LOAD_STARTED:
            // Reset for each load, so an earlier failure does not swallow this load's finished
            // event.
            self->loadFailed_ = false;
            break;
        case WEBKIT_LOAD_COMMITTED:
            // The time-out covers only the wait for the first content; once the load is committed,
            // the rest may take as long as it needs.
            self->cancelLoadTimer();
            if (self->events_.committed) self->events_.committed();
            break;
        case WEBKIT_LOAD_FINISHED:
            self->cancelLoadTimer();
            // A failed load finishes too; only a successful one counts as finished.
            if (!self->loadFailed_ && self->events_.finished) self->events_.finished();
            break;
        default:
            break;
        }
    }

    /// The view draws what the page's process sent it: the page painted, or the view was exposed.
    static gboolean drawn(GtkWidget*, cairo_t*, gpointer data) {
        auto* self = static_cast<WebKitPageView*>(data);
        if (self->events_.painted) self->events_.painted();
        // FALSE lets the draw signal carry on to other handlers.
        return FALSE;
    }

    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error, gpointer data) {
        auto* self = static_cast<WebKitPageView*>(data);
        // Set before the cancellation check below, so that a cancelled load does not report
        // finished either.
        self->loadFailed_ = true;
        self->cancelLoadTimer();
        // Stopped because another load began, or by our own time-out (reported already): no
        // failure of the page.
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return TRUE;
        const std::string message = error && error->message ? error->message : "";
        // The first argument is true when the load failed before it was committed, that is, while
        // the previous page was still in place.
        if (self->events_.failed) self->events_.failed(event != WEBKIT_LOAD_COMMITTED, message);
        // Handled: no error page of WebKit's own, so the last picture stays.
        return TRUE;
    }

    static void processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* self = static_cast<WebKitPageView*>(data);
        self->cancelLoadTimer();
        if (self->events_.processEnded) self->events_.processEnded(processEnd(reason));
    }

    // A reason other than the memory limit or a request through the API counts as a crash.
    static PageProcessEnd processEnd(WebKitWebProcessTerminationReason reason) {
        switch (reason) {
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return PageProcessEnd::exceededMemoryLimit;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return PageProcessEnd::endedOnRequest;
        case WEBKIT_WEB_PROCESS_CRASHED:
            break;
        }
        return PageProcessEnd::crashed;
    }

    // The signal does not carry the handler's name, so the binding supplies it along with the
    // view. A message that is not a string is passed on as nullopt, which keeps it distinct from
    // an empty string.
    static void scriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* binding = static_cast<WebKitPageView::HandlerBinding*>(data);
        auto* self = binding->view;
        if (!self->events_.message) return;
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        std::optional<std::string> text;
        if (value && jsc_value_is_string(value)) {
            gchar* s = jsc_value_to_string(value);
            text = std::string(s ? s : "");
            g_free(s);
        }
        self->events_.message(binding->name, std::move(text));
    }

    static gboolean loadTimeout(gpointer data) {
        auto* self = static_cast<WebKitPageView*>(data);
        // Cleared first: this source is removed by the return value below, and a cancelLoadTimer()
        // reached from stop_loading or from the failed callback must not remove it a second time.
        self->loadTimer_ = 0;
        self->loadFailed_ = true;
        // WebKit may stop a load that has not reached the network yet without a word: the time-out
        // is reported here, and the cancellation that may follow is not.
        webkit_web_view_stop_loading(self->view_);
        if (self->events_.failed) self->events_.failed(true, "The request timed out.");
        return G_SOURCE_REMOVE;
    }

    // Ends a takeSnapshot() request in one of three ways: silently if the view is closed or gone,
    // with nullopt and WebKit's message (if any) on failure, or with a snapshot. The finish call
    // comes first in each case, because it yields the surface and error that have to be freed.
    static void snapshotFinished(GObject* object, GAsyncResult* result, gpointer data) {
        std::unique_ptr<AsyncBox<PageView::SnapshotDone>> box(
            static_cast<AsyncBox<PageView::SnapshotDone>*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(object), result, &error);
        auto self = box->view.lock();
        if (!self || self->closed_) {
            if (surface) cairo_surface_destroy(surface);
            if (error) g_error_free(error);
            return;
        }
        if (!surface) {
            std::optional<std::string> message;
            if (error && error->message) message = error->message;
            if (error) g_error_free(error);
            box->done(std::nullopt, message);
            return;
        }
        auto owned = adoptSurface(surface);
        // rgbaFrom() reads pixels through the image-surface functions, which work only on an image
        // surface in good state.
        if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
            cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            box->done(std::nullopt, std::nullopt);
            return;
        }
        PageSnapshot snapshot;
        snapshot.width = cairo_image_surface_get_width(surface);
        snapshot.height = cairo_image_surface_get_height(surface);
        // Conversion is put off until the pixels are asked for; the lambda shares the surface and
        // so keeps it alive even after the view has closed.
        snapshot.pixels = [owned] { return rgbaFrom(owned.get()); };
        box->done(std::move(snapshot), std::nullopt);
    }

    static void scriptFinished(GObject* object, GAsyncResult* result, gpointer data) {
        std::unique_ptr<AsyncBox<PageView::ScriptDone>> box(
            static_cast<AsyncBox<PageView::ScriptDone>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
        auto self = box->view.lock();
        // The message is copied into the answer before the error is freed below.
        std::expected<std::string, std::string> answer =
            value ? std::expected<std::string, std::string>(describe(value))
                  : std::unexpected(std::string(error && error->message ? error->message : "script failed"));
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        // `done` may be empty, as evaluateScript() defaults to it for scripts whose result nobody
        // wants.
        if (self && !self->closed_ && box->done) box->done(std::move(answer));
    }
};

std::shared_ptr<WebKitPageView> WebKitPageView::make(WebKitWebContext* context,
                                                     const PageViewConfig& config) {
    // Owned by a shared_ptr from the start, since weak_from_this() in the requests depends on it;
    // the private constructor rules out make_shared.
    std::shared_ptr<WebKitPageView> view(new WebKitPageView());
    view->build(context, config);
    return view;
}

void WebKitPageView::build(WebKitWebContext* context, const PageViewConfig& config) {
    WebKitSettings* settings = webkit_settings_new();
    // GL on a software rasteriser is slower than WebKit's own CPU painting; pages lose WebGL.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_fullscreen(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    if (!config.applicationName.empty())
        webkit_settings_set_user_agent_with_application_details(settings, config.applicationName.c_str(),
                                                                nullptr);

    // Without it, audio contexts stay suspended until a click that never comes.
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    content_ = webkit_user_content_manager_new();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                         "user-content-manager", content_, "website-policies", policies,
                                         nullptr));
    // Turns the floating reference into one of our own, so the view outlives the destruction of
    // its window until close() releases it.
    g_object_ref_sink(view_);
    g_object_unref(settings);
    g_object_unref(policies);

    // A fully transparent background lets snapshots keep the page's own alpha.
    const GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
    webkit_web_view_set_zoom_level(view_, 1.0);
    cancellable_ = g_cancellable_new();

    g_signal_connect(view_, "load-changed", G_CALLBACK(WebKitPageViewSignals::loadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(WebKitPageViewSignals::loadFailed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(WebKitPageViewSignals::processTerminated),
                     this);
    g_signal_connect_after(view_, "draw", G_CALLBACK(WebKitPageViewSignals::drawn), this);
    for (const auto& name : config.messageHandlers) {
        // Held by pointer: the signal keeps the binding's address, which must not move when the
        // vector grows.
        bindings_.push_back(std::make_unique<HandlerBinding>(HandlerBinding{this, name}));
        // Connected before the name is registered, so that no early message is lost.
        g_signal_connect(content_, ("script-message-received::" + name).c_str(),
                         G_CALLBACK(WebKitPageViewSignals::scriptMessage), bindings_.back().get());
        // Only names that were really registered are remembered, so close() unregisters no others.
        if (webkit_user_content_manager_register_script_message_handler(content_, name.c_str()))
            handlers_.push_back(name);
    }

    // A real top-level window far beyond the screen's top-left corner, unmanaged by the window
    // manager: WebKit counts a view in a GtkOffscreenWindow as outside any window and then never
    // starts its audio and video elements.
    window_ = gtk_window_new(GTK_WINDOW_POPUP);
    g_object_ref_sink(window_);
    gtk_window_set_title(GTK_WINDOW(window_), "Divezuz browser source");
    gtk_window_set_accept_focus(GTK_WINDOW(window_), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), TRUE);
    gtk_window_move(GTK_WINDOW(window_), kHiddenOffset - config.width, kHiddenOffset - config.height);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // Size and final position are set before the window is shown, so it never appears on a screen.
    setSize(config.width, config.height);
    gtk_widget_show_all(window_);
}

WebKitPageView::~WebKitPageView() {
    close();
}

void WebKitPageView::setEvents(PageEvents events) {
    // After close() no callbacks may be installed again.
    if (closed_) return;
    events_ = std::move(events);
}

void WebKitPageView::setUserScripts(const std::vector<PageUserScript>& scripts) {
    if (closed_) return;
    // The given scripts replace the earlier set as a whole; an empty list just clears it.
    webkit_user_content_manager_remove_all_scripts(content_);
    for (const auto& script : scripts) {
        WebKitUserScript* made = webkit_user_script_new(
            script.source.c_str(),
            script.allFrames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            script.atDocumentStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                                   : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
            nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, made);
        // The content manager holds its own reference by now.
        webkit_user_script_unref(made);
    }
}

// Harmless without a running timer: GLib never uses 0 as a source id, so 0 stands for none.
void WebKitPageView::cancelLoadTimer() {
    if (loadTimer_) g_source_remove(loadTimer_);
    loadTimer_ = 0;
}

void WebKitPageView::loadURL(const std::string& url, double timeoutSeconds) {
    if (closed_) return;
    cancelLoadTimer();
    webkit_web_view_load_uri(view_, url.c_str());
    // Clamped to between 1 ms and one hour before the conversion: 2.5 s gives 2500, 0 gives 1, and
    // 10000 s gives 3600000.
    const auto ms = static_cast<guint>(std::clamp(timeoutSeconds, 0.001, 3600.0) * 1000);
    loadTimer_ = g_timeout_add(ms, WebKitPageViewSignals::loadTimeout, this);
}

void WebKitPageView::loadHTML(const std::string& html) {
    if (closed_) return;
    // The timer of an earlier loadURL() would otherwise stop this load; HTML loads get no time-out
    // of their own.
    cancelLoadTimer();
    webkit_web_view_load_html(view_, html.c_str(), nullptr);
}

void WebKitPageView::evaluateScript(const std::string& script, ScriptDone done) {
    if (closed_) return;
    auto* box = new AsyncBox<ScriptDone>{weak_from_this(), std::move(done)};
    // A length of -1 means the script is read up to its terminating NUL. On a closed view the call
    // above returns without ever calling `done`.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, cancellable_,
                                        WebKitPageViewSignals::scriptFinished, box);
}

void WebKitPageView::setSize(int width, int height) {
    if (closed_) return;
    // The size request makes the view ask for this size, and the resize brings the window along.
    // For 1280 by 720 the window then moves to (-21280, -20720), which puts its bottom-right
    // corner at (-20000, -20000).
    gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
    gtk_window_resize(GTK_WINDOW(window_), width, height);
    // The whole window stays beyond the screen's corner.
    gtk_window_move(GTK_WINDOW(window_), kHiddenOffset - width, kHiddenOffset - height);
}

void WebKitPageView::takeSnapshot(double, SnapshotDone done) {
    if (closed_) return;
    // The visible region is the view's own size; WebKitGTK takes no width of its own.
    auto* box = new AsyncBox<SnapshotDone>{weak_from_this(), std::move(done)};
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, cancellable_,
                                 WebKitPageViewSignals::snapshotFinished, box);
}

void WebKitPageView::endWebProcess() {
    if (closed_) return;
    // The outcome arrives through processTerminated() as PageProcessEnd::endedOnRequest.
    webkit_web_view_terminate_web_process(view_);
}

double WebKitPageView::backingScale() const {
    if (closed_ || !window_) return 1;
    return std::max(1, gtk_widget_get_scale_factor(window_));
}

// Also run by the destructor, and a second call does nothing. closed_ is set first, so the other
// methods and any late asynchronous result already see a closed view while the teardown is going
// on.
void WebKitPageView::close() {
    if (closed_) return;
    closed_ = true;
    cancelLoadTimer();
    events_ = {};
    // Disconnected before loading is stopped, so the cancellation this causes does not reach
    // loadFailed().
    g_signal_handlers_disconnect_by_data(view_, this);
    for (auto& binding : bindings_)
        g_signal_handlers_disconnect_by_data(content_, binding.get());
    g_cancellable_cancel(cancellable_);
    webkit_web_view_stop_loading(view_);
    webkit_user_content_manager_remove_all_scripts(content_);
    for (const auto& name : handlers_)
        webkit_user_content_manager_unregister_script_message_handler(content_, name.c_str());
    // Destroying the window also destroys the view inside it; the references taken in build() keep
    // both objects valid up to the unrefs that follow.
    gtk_widget_destroy(window_);
    g_object_unref(window_);
    g_object_unref(view_);
    g_object_unref(content_);
    g_object_unref(cancellable_);
    window_ = nullptr;
    view_ = nullptr;
    content_ = nullptr;
    cancellable_ = nullptr;
}

} // namespace divezuz
