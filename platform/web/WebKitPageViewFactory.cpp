/*
 * Makes WebKitPageView objects that share one web context, and answers requests for custom schemes
 * from C++ handlers. The first makePageView() settles whether there is a display, after which
 * context() creates the web context with its data store, memory limit and sandbox. Handlers go
 * into a table shared with the context's scheme registrations. answerScheme() consults that table
 * on each request, so a handler passed with a later page also serves the pages made before it.
 */
#include "platform/web/WebKitPageViewFactory.h"

#include "platform/web/WebKitPageView.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>

namespace divezuz {

namespace {

using SchemeTable = std::map<std::string, PageSchemeHandler>;

/// What a registered scheme's callback gets back; shared with the factory, which may go first.
struct SchemeRegistration {
    // Holds the table rather than the handler, so that a replaced handler is picked up at the next
    // request.
    std::shared_ptr<SchemeTable> table;
    std::string scheme;
};

// Failures other than a missing file share the general network error. WebKit copies the error, so
// it is freed here.
void finishWithError(WebKitURISchemeRequest* request, PageSchemeFailure failure) {
    GError* error = failure == PageSchemeFailure::fileDoesNotExist
                        ? g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST,
                                              "The file does not exist.")
                        : g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED,
                                              "The server's response was not understood.");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Runs the handler synchronously and finishes the request exactly once on each path; a request
// left unfinished would keep the page waiting. An unknown scheme or an empty handler is answered
// as a missing file.
void answerScheme(WebKitURISchemeRequest* request, gpointer data) {
    const auto* registration = static_cast<const SchemeRegistration*>(data);
    auto found = registration->table->find(registration->scheme);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (found == registration->table->end() || !found->second || !uri) {
        finishWithError(request, PageSchemeFailure::fileDoesNotExist);
        return;
    }
    auto answer = found->second(uri);
    if (!answer) {
        finishWithError(request, answer.error());
        return;
    }
    // Copies the body, because WebKit reads the stream after `answer` is gone. The stream keeps
    // the bytes alive and the response keeps the stream, so both local references can be dropped.
    GBytes* bytes = g_bytes_new(answer->body.data(), answer->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(answer->body.size()));
    g_object_unref(stream);
    if (!response) {
        finishWithError(request, PageSchemeFailure::badServerResponse);
        return;
    }
    webkit_uri_scheme_response_set_status(response, guint(answer->status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer->headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        // WebKit takes the content type separately from the headers. Header names ignore case, so
        // "content-type" matches too; if there are several, the last one wins.
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
            webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
    // Takes ownership of `headers`, which is why they are not released here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

} // namespace

// Remembers the constructing thread, which onMainThread() compares against. No WebKit object is
// made until the first page.
WebKitPageViewFactory::WebKitPageViewFactory(MainQueue& queue,
                                             std::optional<std::filesystem::path> dataFolder,
                                             std::optional<std::uint64_t> memoryLimitMB)
    : queue_(queue), dataFolder_(std::move(dataFolder)), memoryLimitMB_(memoryLimitMB),
      mainThread_(std::this_thread::get_id()), schemes_(std::make_shared<SchemeTable>()) {}

WebKitPageViewFactory::~WebKitPageViewFactory() {
    if (context_) g_object_unref(context_);
}

// Creates the context on first use and returns the same one afterwards.
WebKitWebContext* WebKitPageViewFactory::context() {
    if (context_) return context_;
    WebKitWebsiteDataManager* data = nullptr;
    if (dataFolder_) {
        const auto base = *dataFolder_ / "data", cache = *dataFolder_ / "cache";
        data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                               cache.c_str(), nullptr);
    } else {
        data = webkit_website_data_manager_new_ephemeral();
    }
    WebKitMemoryPressureSettings* memory = nullptr;
    if (memoryLimitMB_) {
        // Past the limit the page's own process asks to be ended (a kill threshold of 1): WebKit then
        // ends it and says why, long before the kernel would pick some process to end.
        memory = webkit_memory_pressure_settings_new();
        // The setting takes a 32-bit count of MiB, so a larger limit is capped instead of wrapping
        // round to a small one.
        webkit_memory_pressure_settings_set_memory_limit(
            memory, guint(std::min<std::uint64_t>(*memoryLimitMB_, G_MAXUINT)));
        webkit_memory_pressure_settings_set_poll_interval(memory, memoryPollSeconds);
        webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
    }
    // Memory settings can be given only while the context is being constructed, hence g_object_new
    // here and the plain constructor when there is no limit.
    context_ = memory ? WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                        "memory-pressure-settings", memory, nullptr))
                      : webkit_web_context_new_with_website_data_manager(data);
    if (memory) webkit_memory_pressure_settings_free(memory);
    g_object_unref(data);
    // Pages are remote and untrusted: their processes run in bubblewrap's sandbox.
    webkit_web_context_set_sandbox_enabled(context_, TRUE);
    return context_;
}

std::expected<std::shared_ptr<PageView>, std::string>
WebKitPageViewFactory::makePageView(const PageViewConfig& config) {
    // X11 (XWayland on a Wayland desktop): only there can a window sit beyond the screen's corner.
    static const bool haveDisplay = [] {
        // Must come before GTK opens a display. The lambda runs once, so its answer stands for
        // later calls, even if a display turns up afterwards.
        gdk_set_allowed_backends("x11");
        return gtk_init_check(nullptr, nullptr);
    }();
    if (!haveDisplay) return std::unexpected(std::string(noDisplayMessage));
    WebKitWebContext* web = context();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    for (const auto& [scheme, handler] : config.schemes) {
        // Looked up before the assignment below, which would make each scheme look known. A known
        // scheme only gets its handler replaced; the registration with WebKit stays as it is.
        const bool known = schemes_->contains(scheme);
        (*schemes_)[scheme] = handler;
        if (known) continue;
        // The context owns the registration and deletes it through the last argument.
        webkit_web_context_register_uri_scheme(
            web, scheme.c_str(), answerScheme, new SchemeRegistration{schemes_, scheme},
            [](gpointer data) { delete static_cast<SchemeRegistration*>(data); });
        // Secure, so that https pages may load from the scheme without it counting as mixed
        // content; CORS-enabled, so that scripts of other origins can send it requests.
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
    return WebKitPageView::make(web, config);
}

} // namespace divezuz
