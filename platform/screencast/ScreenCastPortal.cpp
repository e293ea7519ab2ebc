/*
 * Drives one screen-sharing pick over D-Bus and turns the outcome into a ScreenCastAnswer.
 * pickScreenContent posts Flow::begin to the portal thread, and from there each step starts the
 * next: the properties lead to CreateSession, then SelectSources, then Start, whose first stream
 * becomes a ScreenCastSession. request() sends each of those three calls, and answered() receives
 * its Response and passes successful results to the handler kept in onResults. An answer goes
 * through finish(), which cleans up at the portal before it calls done. requestPath and
 * sessionHandle are non-empty only while something may need closing there.
 */
#include "platform/screencast/ScreenCastPortal.h"

#include "platform/log/LogSink.h"
#include "platform/screencast/CallbackGate.h"
#include "platform/screencast/PortalConnection.h"

#include <fmt/format.h>
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <cstring>
#include <variant>
#include <vector>

namespace divezuz {

namespace {

constexpr const char* kScreenCastInterface = "org.freedesktop.portal.ScreenCast";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";

// The portal's bit sets of source types and cursor modes.
constexpr std::uint32_t kMonitorBit = 1, kWindowBit = 2, kVirtualBit = 4;
constexpr std::uint32_t kCursorHidden = 1, kCursorEmbedded = 2, kCursorMetadata = 4;

using OptionValue = std::variant<std::string, std::uint32_t, bool>;
struct Option {
    const char* key;
    OptionValue value;
};

// Appends the options as one a{sv} argument and returns the first negative sd-bus result. After a
// failure nothing more is written, so the caller must not send the half-built message.
int appendOptions(sd_bus_message* m, const std::vector<Option>& options) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    for (const auto& option : options) {
        if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
        if (r >= 0) r = sd_bus_message_append(m, "s", option.key);
        if (r < 0) break;
        // A string goes out as s, a number as u and a bool as b. sd-bus reads a b from the
        // variable arguments as an int, hence the cast.
        if (const auto* text = std::get_if<std::string>(&option.value))
            r = sd_bus_message_append(m, "v", "s", text->c_str());
        else if (const auto* number = std::get_if<std::uint32_t>(&option.value))
            r = sd_bus_message_append(m, "v", "u", *number);
        else
            r = sd_bus_message_append(m, "v", "b", int(std::get<bool>(option.value)));
        if (r >= 0) r = sd_bus_message_close_container(m);
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

/// Walks an a{sv}: `entry(key)` reads the variant it wants and returns true; the others are skipped.
template <typename Entry> bool readDictionary(sd_bus_message* m, Entry&& entry) {
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return false;
    for (;;) {
        int r = sd_bus_message_enter_container(m, 'e', "sv");
        if (r < 0) return false;
        if (r == 0) break;
        const char* key = nullptr;
        if (sd_bus_message_read(m, "s", &key) < 0) return false;
        // A false from entry must mean that the variant is still unread, because the skip consumes
        // a whole variant from the current position. readVariant keeps to this when the signature
        // differs, so a known key with an unexpected type is passed over like an unknown one.
        if (!entry(std::string_view(key)) && sd_bus_message_skip(m, "v") < 0) return false;
        if (sd_bus_message_exit_container(m) < 0) return false;
    }
    return sd_bus_message_exit_container(m) >= 0;
}

/// Reads a variant of signature `type` into `out...`; false (nothing consumed) for another signature.
template <typename... Out> bool readVariant(sd_bus_message* m, const char* type, Out*... out) {
    // The signature is compared before anything is entered, so a caller can try a second type
    // after a mismatch. With type "(ii)" and two int pointers, a variant holding (1920, 1080)
    // fills both in one read.
    const char* contents = nullptr;
    char kind = 0;
    if (sd_bus_message_peek_type(m, &kind, &contents) < 0 || kind != 'v' || !contents ||
        std::strcmp(contents, type) != 0)
        return false;
    return sd_bus_message_enter_container(m, 'v', type) >= 0 && sd_bus_message_read(m, type, out...) >= 0 &&
           sd_bus_message_exit_container(m) >= 0;
}

ScreenCastError failure(std::string detail) {
    return {ScreenCastError::Kind::failed, std::move(detail)};
}

/// What a failed call to the portal means for the user.
ScreenCastError callFailure(const sd_bus_error* error, std::chrono::milliseconds timeout) {
    const auto is = [&](const char* name) { return sd_bus_error_has_name(error, name); };
    if (is(SD_BUS_ERROR_SERVICE_UNKNOWN) || is(SD_BUS_ERROR_NAME_HAS_NO_OWNER))
        return failure("No desktop portal (xdg-desktop-portal) is running in this session");
    if (is(SD_BUS_ERROR_UNKNOWN_METHOD) || is(SD_BUS_ERROR_UNKNOWN_INTERFACE) ||
        is(SD_BUS_ERROR_UNKNOWN_OBJECT) || is(SD_BUS_ERROR_UNKNOWN_PROPERTY) || is(SD_BUS_ERROR_INVALID_ARGS))
        return failure("The desktop portal has no screen sharing (its ScreenCast interface is missing)");
    if (is(SD_BUS_ERROR_NO_REPLY) || is(SD_BUS_ERROR_TIMEOUT) || sd_bus_error_get_errno(error) == ETIMEDOUT)
        return failure(fmt::format("The desktop portal did not answer within {} s",
                                   std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
    return failure(fmt::format("The desktop portal refused screen sharing ({})",
                               error->message ? error->message : error->name));
}

// Expects a single bit: 2 gives window and 4 gives virtualMonitor. Everything else, such as 1, 0
// or a combination like 3, counts as a monitor.
ScreenCastSession::SourceType sourceTypeOf(std::uint32_t bits) {
    if (bits == kWindowBit) return ScreenCastSession::SourceType::window;
    if (bits == kVirtualBit) return ScreenCastSession::SourceType::virtualMonitor;
    return ScreenCastSession::SourceType::monitor;
}

/// The first stream of Start's results; false when there is none.
bool readFirstStream(sd_bus_message* m, ScreenCastSession::Stream& stream) {
    // The containers are entered from the outside in: the variant, the array, then the first
    // struct. Entering the struct gives 0 when the array is empty, so the test there is <= 0 and
    // an empty list ends as false.
    if (sd_bus_message_enter_container(m, 'v', "a(ua{sv})") < 0 ||
        sd_bus_message_enter_container(m, 'a', "(ua{sv})") < 0 ||
        sd_bus_message_enter_container(m, 'r', "ua{sv}") <= 0 ||
        sd_bus_message_read(m, "u", &stream.node) < 0)
        return false;
    const bool read = readDictionary(m, [&](std::string_view key) {
        std::uint32_t type = 0;
        if (key == "source_type" && readVariant(m, "u", &type)) {
            stream.type = sourceTypeOf(type);
            return true;
        }
        const char* pair = "(ii)";
        if (key == "size") return readVariant(m, pair, &stream.width, &stream.height);
        if (key == "position") return readVariant(m, pair, &stream.x, &stream.y);
        return false;
    });
    if (!read) return false;
    // The other streams (none, as only one is asked for) are left unread.
    return sd_bus_message_exit_container(m) >= 0 && sd_bus_message_skip(m, "a(ua{sv})") >= 0 &&
           sd_bus_message_exit_container(m) >= 0 && sd_bus_message_exit_container(m) >= 0;
}

} // namespace

/// The steps of one pick, on the portal thread: what the portal offers, CreateSession, SelectSources and
/// Start, each answered by its Request's Response signal.
struct ScreenCastRequest::Flow {
    Flow(std::shared_ptr<PortalConnection> portal, ScreenCastOptions opts,
         std::function<void(ScreenCastAnswer)> d)
        : connection(std::move(portal)), options(std::move(opts)), done(std::move(d)) {}

    using ResultsHandler = void (Flow::*)(sd_bus_message* results);

    // Asks for all ScreenCast properties in one call, which shows whether the interface exists and
    // what it offers. It does not use request(), because the result is in the method reply and no
    // Request object is involved.
    void begin() {
        if (!connection->bus()) return fail(failure(connection->busError()));
        goneWatch = connection->watchPortalGone([this] { fail(failure("The desktop portal stopped")); });
        auto m = connection->newCall(kPortalObjectPath, "org.freedesktop.DBus.Properties", "GetAll");
        if (!m || sd_bus_message_append(m.get(), "s", kScreenCastInterface) < 0)
            return fail(failure("The call to the desktop portal could not be made"));
        // The callbacks hold a bare this. It stays valid because the slots, the timer and the
        // watch are dropped in abandon() before the Flow goes away.
        auto slot = connection->call(m.get(), options.answerTimeout,
                                     [this](sd_bus_message* r, const sd_bus_error* e) {
                                         if (e && sd_bus_error_is_set(e))
                                             return fail(callFailure(e, options.answerTimeout));
                                         offered(r);
                                     });
        if (!slot) return fail(failure(slot.error()));
        reply = std::move(*slot);
    }

    void offered(sd_bus_message* properties) {
        std::uint32_t sourceTypes = 0, cursorModes = 0;
        // Tells a missing property from one that is present with value 0: the first means no
        // ScreenCast interface, the second falls through to the check on types below.
        bool hasSourceTypes = false;
        readDictionary(properties, [&](std::string_view key) {
            if (key == "AvailableSourceTypes")
                return hasSourceTypes = readVariant(properties, "u", &sourceTypes);
            if (key == "AvailableCursorModes") return readVariant(properties, "u", &cursorModes);
            return false;
        });
        if (!hasSourceTypes)
            return fail(
                failure("The desktop portal has no screen sharing (its ScreenCast interface is missing)"));
        // Virtual monitors are masked out and never asked for. A portal offering 7 is asked for 3,
        // while one offering only 4 leaves 0 and the pick fails.
        types = sourceTypes & (kMonitorBit | kWindowBit);
        if (!types) return fail(failure("The desktop portal shares neither displays nor windows"));
        // The pointer drawn into the picture when the desktop can, else sent beside it, else left out.
        if (cursorModes & kCursorEmbedded) {
            cursorMode = ScreenCastSession::CursorMode::embedded;
            cursorBits = kCursorEmbedded;
        } else if (cursorModes & kCursorMetadata) {
            cursorMode = ScreenCastSession::CursorMode::metadata;
            cursorBits = kCursorMetadata;
        } else {
            cursorMode = ScreenCastSession::CursorMode::hidden;
            cursorBits = cursorModes & kCursorHidden; // a portal without cursor modes is not asked for one
        }
        const auto sessionToken = connection->newToken();
        request("CreateSession", {}, {{"session_handle_token", sessionToken}}, true, &Flow::created);
    }

    void created(sd_bus_message* results) {
        readDictionary(results, [&](std::string_view key) {
            const char* handle = nullptr;
            if (key != "session_handle") return false;
            // The handle is accepted as a string or as an object path. The second attempt works
            // because readVariant consumes nothing when the signature differs.
            if (!readVariant(results, "s", &handle) && !readVariant(results, "o", &handle)) return false;
            sessionHandle = handle;
            return true;
        });
        if (sessionHandle.empty())
            return fail(failure("The desktop portal opened no screen-sharing session"));
        writeLog(LogLevel::Debug, kLogSubsystem, "ScreenCast", fmt::format("Session {}", sessionHandle));
        // From here on sessionHandle is set, so request() puts it first in each call and abandon()
        // closes the session if a later step fails.
        sessionClosed = connection->match(portalSignalRule(sessionHandle, kSessionInterface, "Closed"),
                                          [this](sd_bus_message*) {
                                              sessionHandle.clear(); // nothing left to close
                                              fail(failure("The desktop ended the screen sharing before it "
                                                           "started"));
                                          });
        std::vector<Option> select{{"types", types}, {"multiple", false}};
        if (cursorBits) select.push_back({"cursor_mode", cursorBits});
        request("SelectSources", {}, std::move(select), true, &Flow::selected);
    }

    void selected(sd_bus_message*) {
        // The desktop's picker is open from here on: the user takes as long as they need.
        request("Start", options.parentWindow.c_str(), {}, false, &Flow::started);
    }

    void started(sd_bus_message* results) {
        ScreenCastSession::Stream stream;
        bool found = false;
        readDictionary(results, [&](std::string_view key) {
            if (key != "streams") return false;
            found = readFirstStream(results, stream);
            return found;
        });
        if (!found) return fail(failure("The desktop's picker handed out no stream"));
        writeLog(LogLevel::Info, kLogSubsystem, "ScreenCast",
                 fmt::format("Sharing a {} on PipeWire node {} ({}×{})", toString(stream.type), stream.node,
                             stream.width, stream.height));
        // Built while this Flow's own Closed match is still active: the session registers its
        // match in its constructor, so there is no gap in which a Closed signal would go unheard.
        auto session = std::make_shared<ScreenCastSession>(connection, sessionHandle, stream, cursorMode,
                                                           options.answerTimeout);
        sessionHandle.clear(); // the session closes itself from now on
        finish(std::move(session));
    }

    /// Calls `member` of the ScreenCast interface on the session (none for CreateSession) with a fresh
    /// handle token and waits for its Response, at most the answer timeout when `bounded`.
    void request(const char* member, const char* parentWindow, std::vector<Option> extra, bool bounded,
                 ResultsHandler next) {
        const auto token = connection->newToken();
        requestPath = connection->requestPath(token);
        onResults = next;
        // Listening before the call: the Response may come before the call's own reply does.
        response = connection->match(portalSignalRule(requestPath, kRequestInterface, "Response"),
                                     [this](sd_bus_message* m) { answered(m); });
        auto m = connection->newCall(kPortalObjectPath, kScreenCastInterface, member);
        extra.push_back({"handle_token", token});
        int r = m ? 0 : -EINVAL;
        // The arguments must follow the method's signature: a{sv} for CreateSession, oa{sv} for
        // SelectSources and osa{sv} for Start. An empty sessionHandle leaves out the o and a null
        // parentWindow leaves out the s, while an empty parentWindow string is still sent.
        if (r >= 0 && !sessionHandle.empty()) r = sd_bus_message_append(m.get(), "o", sessionHandle.c_str());
        if (r >= 0 && parentWindow) r = sd_bus_message_append(m.get(), "s", parentWindow);
        if (r >= 0) r = appendOptions(m.get(), extra);
        if (r < 0)
            return fail(failure(fmt::format("The call {} to the desktop portal could not be made", member)));
        // This timeout covers only the method reply, which merely names the Request. The user's
        // choice comes later in the Response, so the limit can apply to Start as well without
        // hurrying the user.
        auto slot = connection->call(
            m.get(), options.answerTimeout, [this](sd_bus_message* r, const sd_bus_error* e) {
                if (e && sd_bus_error_is_set(e)) return fail(callFailure(e, options.answerTimeout));
                const char* handle = nullptr;
                // Portals older than handle tokens name the request in their reply only.
                if (sd_bus_message_read(r, "o", &handle) >= 0 && handle && requestPath != handle) {
                    requestPath = handle;
                    response = connection->match(portalSignalRule(requestPath, kRequestInterface, "Response"),
                                                 [this](sd_bus_message* m) { answered(m); });
                }
            });
        if (!slot) return fail(failure(slot.error()));
        // Replaces the slot of the previous step. If that step's Response overtook its method
        // reply, the old reply must not arrive later and overwrite the new requestPath.
        reply = std::move(*slot);
        timer.reset();
        // Bounds the wait for the Response, which the call's own timeout does not cover.
        if (bounded)
            timer = connection->after(options.answerTimeout, [this, member] {
                fail(failure(fmt::format(
                    "The desktop portal did not answer {} within {} s", member,
                    std::chrono::duration_cast<std::chrono::seconds>(options.answerTimeout).count())));
            });
    }

    void answered(sd_bus_message* m) {
        // The portal's codes are 0 for success, 1 for cancelled by the user and 2 for any other
        // end, so an unreadable code is treated as a failure. Reading the code leaves the message
        // at the results dictionary, where onResults goes on.
        std::uint32_t code = 2;
        if (sd_bus_message_read(m, "u", &code) < 0) code = 2;
        // A Request is over once it has responded, so the path is cleared and abandon() will not
        // try to close it. This must come before onResults, which may set the path of the next
        // step.
        requestPath.clear();
        response.reset();
        timer.reset();
        if (code == 1) return finish(std::unexpected(ScreenCastError{ScreenCastError::Kind::cancelled, {}}));
        if (code != 0) return fail(failure("The desktop could not start the screen sharing"));
        (this->*onResults)(m);
    }

    void fail(ScreenCastError error) {
        if (finished) return;
        writeLog(LogLevel::Info, kLogSubsystem, "ScreenCast",
                 fmt::format("Screen sharing failed: {}", error.detail));
        finish(std::unexpected(std::move(error)));
    }

    /// Hands the answer over once, and leaves nothing open at the portal that the answer does not own.
    void finish(ScreenCastAnswer answer) {
        if (finished) return;
        abandon();
        // A closed gate skips done. The answer is then destroyed unused, and if it held a session,
        // the session's destructor ends the sharing at the portal.
        gate.pass([&] { done(std::move(answer)); });
        done = nullptr;
    }

    /// Stops listening and closes what is still open at the portal: the pending request (the dialog goes
    /// away) and the session.
    void abandon() {
        // May run twice, from finish() and again from the request's destructor. Everything is
        // reset or cleared on the first pass, so the second closes nothing.
        finished = true;
        reply.reset();
        response.reset();
        timer.reset();
        sessionClosed.reset();
        if (goneWatch) connection->unwatchPortalGone(goneWatch);
        goneWatch = 0;
        // Both can be open at once: a timeout in SelectSources closes the request and then the
        // session, while a cancel has already cleared requestPath and closes only the session.
        if (!requestPath.empty()) {
            auto close = connection->newCall(requestPath.c_str(), kRequestInterface, "Close");
            connection->send(close.get());
            requestPath.clear();
        }
        if (!sessionHandle.empty()) {
            auto close = connection->newCall(sessionHandle.c_str(), kSessionInterface, "Close");
            connection->send(close.get());
            sessionHandle.clear();
        }
    }

    const std::shared_ptr<PortalConnection> connection;
    const ScreenCastOptions options;
    CallbackGate gate; ///< closed by the owner's drop, from any thread
    // Everything below is the portal thread's own.
    std::function<void(ScreenCastAnswer)> done;
    bool finished = false;
    std::uint32_t types = 0, cursorBits = 0;
    ScreenCastSession::CursorMode cursorMode = ScreenCastSession::CursorMode::hidden;
    std::string sessionHandle, requestPath;
    ResultsHandler onResults = nullptr;
    PortalConnection::Slot reply, response, sessionClosed;
    PortalConnection::Timer timer;
    std::uint64_t goneWatch = 0;
};

ScreenCastRequest::~ScreenCastRequest() {
    // Closed first and on the caller's thread, so that done cannot run once the destructor has
    // returned. The rest is left to the portal thread, which owns the slots and the timer.
    flow_->gate.close();
    auto& connection = *flow_->connection;
    connection.post([flow = std::move(flow_)] {
        if (!flow->finished)
            writeLog(LogLevel::Debug, kLogSubsystem, "ScreenCast", "Screen sharing request dropped");
        flow->abandon();
    });
}

std::unique_ptr<ScreenCastRequest> pickScreenContent(ScreenCastOptions options,
                                                     std::function<void(ScreenCastAnswer)> done) {
    auto connection = PortalConnection::forBus(options.busAddress);
    auto flow = std::make_shared<ScreenCastRequest::Flow>(connection, std::move(options), std::move(done));
    // The task holds its own reference, so the Flow outlives begin() even when the request is
    // dropped at once.
    connection->post([flow] { flow->begin(); });
    return std::make_unique<ScreenCastRequest>(std::move(flow));
}

// Either sign is enough. An empty WAYLAND_DISPLAY counts as unset, and the answer then depends on
// XDG_SESSION_TYPE being exactly wayland.
bool isWaylandSession(const std::function<const char*(const char*)>& variable) {
    const char* display = variable("WAYLAND_DISPLAY");
    const char* type = variable("XDG_SESSION_TYPE");
    return (display && *display) || (type && std::string_view(type) == "wayland");
}

bool isWaylandSession() {
    return isWaylandSession([](const char* name) { return std::getenv(name); });
}

} // namespace divezuz
