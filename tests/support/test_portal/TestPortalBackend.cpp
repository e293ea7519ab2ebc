// A desktop's screen-sharing back end, played for the tests: it owns
// org.freedesktop.impl.portal.desktop.<name> on the session bus and serves the ScreenCast back-end
// interface that the real xdg-desktop-portal calls on behalf of its clients. Its picker is a script the
// test sets through org.divezuz.TestPortal at /org/divezuz/TestPortal, and it keeps a log of every call it
// got for the test to read.
//
//   divezuz_test_portal --name NAME [--source-types BITS] [--cursor-modes BITS]

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;
struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

/// The back end's constant properties, read by sd-bus at their offsets.
struct Offered {
    std::uint32_t sourceTypes = 3, cursorModes = 7, version = 4;
};

struct Backend {
    sd_bus* bus = nullptr;
    Offered offered;
    // What the next calls answer.
    std::string createSession = "answer"; // or "hang"
    std::string start = "cancel";         // "pick", "cancel", "error" or "hang"
    std::uint32_t node = 0, sourceType = 1;
    std::int32_t width = 0, height = 0, x = 0, y = 0;
    std::vector<std::string> calls;
    std::map<std::string, Slot> sessions;      // exported Session objects by handle
    std::map<std::string, Slot> requests;      // exported Request objects of unanswered calls
    std::map<std::string, Message> unanswered; // their calls, by request handle
    std::string lastSession;
};

Backend backend;

void log(std::string line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    backend.calls.push_back(std::move(line));
}

/// Reads an a{sv} into text "key=value" for the keys the tests look at.
std::map<std::string, std::string> readOptions(sd_bus_message* m) {
    std::map<std::string, std::string> out;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return out;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(m, "s", &key);
        char type = 0;
        const char* contents = nullptr;
        sd_bus_message_peek_type(m, &type, &contents);
        std::string value = "?";
        if (contents && std::strcmp(contents, "u") == 0) {
            std::uint32_t u = 0;
            sd_bus_message_read(m, "v", "u", &u);
            value = std::to_string(u);
        } else if (contents && std::strcmp(contents, "b") == 0) {
            int b = 0;
            sd_bus_message_read(m, "v", "b", &b);
            value = b ? "true" : "false";
        } else if (contents && std::strcmp(contents, "s") == 0) {
            const char* s = nullptr;
            sd_bus_message_read(m, "v", "s", &s);
            value = s;
        } else {
            sd_bus_message_skip(m, "v");
        }
        out[key] = value;
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    return out;
}

std::string optionOr(const std::map<std::string, std::string>& options, const char* key) {
    auto it = options.find(key);
    return it == options.end() ? "-" : it->second;
}

int replyEmpty(sd_bus_message* call, std::uint32_t response) {
    return sd_bus_reply_method_return(call, "ua{sv}", response, 0);
}

int requestClose(sd_bus_message* m, void*, sd_bus_error*) {
    const std::string handle = sd_bus_message_get_path(m);
    log("Request.Close " + handle);
    backend.unanswered.erase(handle);
    sd_bus_reply_method_return(m, "");
    backend.requests.erase(handle); // frees this very vtable's slot: last
    return 1;
}

const sd_bus_vtable requestVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Close", "", "", requestClose, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

int sessionClose(sd_bus_message* m, void*, sd_bus_error*) {
    const std::string handle = sd_bus_message_get_path(m);
    log("Session.Close " + handle);
    sd_bus_reply_method_return(m, "");
    backend.sessions.erase(handle);
    return 1;
}

const sd_bus_vtable sessionVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Close", "", "", sessionClose, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Closed", "", 0),
    SD_BUS_PROPERTY("version", "u", nullptr, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

/// Keeps `call` unanswered, with a Request object at `handle` that the portal can close.
int holdUnanswered(sd_bus_message* call, const char* handle) {
    sd_bus_slot* slot = nullptr;
    sd_bus_add_object_vtable(backend.bus, &slot, handle, "org.freedesktop.impl.portal.Request", requestVtable,
                             nullptr);
    backend.requests[handle].reset(slot);
    backend.unanswered[handle].reset(sd_bus_message_ref(call));
    return 1;
}

int createSession(sd_bus_message* m, void*, sd_bus_error*) {
    const char *handle = nullptr, *session = nullptr, *app = nullptr;
    sd_bus_message_read(m, "oos", &handle, &session, &app);
    log(std::string("CreateSession ") + session);
    sd_bus_slot* slot = nullptr;
    sd_bus_add_object_vtable(backend.bus, &slot, session, "org.freedesktop.impl.portal.Session",
                             sessionVtable, &backend.offered.version);
    backend.sessions[session].reset(slot);
    backend.lastSession = session;
    if (backend.createSession == "hang") return holdUnanswered(m, handle);
    return sd_bus_reply_method_return(m, "ua{sv}", 0, 1, "session_id", "s", "test");
}

int selectSources(sd_bus_message* m, void*, sd_bus_error*) {
    const char *handle = nullptr, *session = nullptr, *app = nullptr;
    sd_bus_message_read(m, "oos", &handle, &session, &app);
    const auto options = readOptions(m);
    log("SelectSources types=" + optionOr(options, "types") + " multiple=" + optionOr(options, "multiple") +
        " cursor_mode=" + optionOr(options, "cursor_mode") +
        " persist_mode=" + optionOr(options, "persist_mode"));
    return replyEmpty(m, 0);
}

int start(sd_bus_message* m, void*, sd_bus_error*) {
    const char *handle = nullptr, *session = nullptr, *app = nullptr, *parent = nullptr;
    sd_bus_message_read(m, "ooss", &handle, &session, &app, &parent);
    log(std::string("Start parent_window=") + parent);
    const std::string mode = backend.start;
    if (mode == "hang") return holdUnanswered(m, handle);
    if (mode == "cancel") return replyEmpty(m, 1);
    if (mode != "pick") return replyEmpty(m, 2);
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(m, &reply);
    Message owned(reply);
    sd_bus_message_append(reply, "u", 0);
    sd_bus_message_open_container(reply, 'a', "{sv}");
    sd_bus_message_open_container(reply, 'e', "sv");
    sd_bus_message_append(reply, "s", "streams");
    sd_bus_message_open_container(reply, 'v', "a(ua{sv})");
    sd_bus_message_open_container(reply, 'a', "(ua{sv})");
    sd_bus_message_open_container(reply, 'r', "ua{sv}");
    sd_bus_message_append(reply, "u", backend.node);
    sd_bus_message_open_container(reply, 'a', "{sv}");
    sd_bus_message_append(reply, "{sv}", "source_type", "u", backend.sourceType);
    if (backend.width > 0) {
        sd_bus_message_append(reply, "{sv}", "size", "(ii)", backend.width, backend.height);
        sd_bus_message_append(reply, "{sv}", "position", "(ii)", backend.x, backend.y);
    }
    for (int i = 0; i < 5; ++i)
        sd_bus_message_close_container(reply);
    sd_bus_message_close_container(reply);
    return sd_bus_send(nullptr, reply, nullptr);
}

const sd_bus_vtable screenCastVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("CreateSession", "oosa{sv}", "ua{sv}", createSession, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SelectSources", "oosa{sv}", "ua{sv}", selectSources, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Start", "oossa{sv}", "ua{sv}", start, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("AvailableSourceTypes", "u", nullptr, offsetof(Offered, sourceTypes),
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AvailableCursorModes", "u", nullptr, offsetof(Offered, cursorModes),
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("version", "u", nullptr, offsetof(Offered, version), SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

int setStart(sd_bus_message* m, void*, sd_bus_error*) {
    const char* mode = nullptr;
    sd_bus_message_read(m, "suuiiii", &mode, &backend.node, &backend.sourceType, &backend.width,
                        &backend.height, &backend.x, &backend.y);
    backend.start = mode;
    return sd_bus_reply_method_return(m, "");
}

int setCreateSession(sd_bus_message* m, void*, sd_bus_error*) {
    const char* mode = nullptr;
    sd_bus_message_read(m, "s", &mode);
    backend.createSession = mode;
    return sd_bus_reply_method_return(m, "");
}

int closeSession(sd_bus_message* m, void*, sd_bus_error* error) {
    if (!backend.sessions.count(backend.lastSession))
        return sd_bus_error_set(error, SD_BUS_ERROR_FAILED, "no open session");
    log("Closed " + backend.lastSession);
    sd_bus_emit_signal(backend.bus, backend.lastSession.c_str(), "org.freedesktop.impl.portal.Session",
                       "Closed", "");
    backend.sessions.erase(backend.lastSession);
    return sd_bus_reply_method_return(m, "");
}

int calls(sd_bus_message* m, void*, sd_bus_error*) {
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(m, &reply);
    Message owned(reply);
    sd_bus_message_open_container(reply, 'a', "s");
    for (const auto& line : backend.calls)
        sd_bus_message_append(reply, "s", line.c_str());
    sd_bus_message_close_container(reply);
    return sd_bus_send(nullptr, reply, nullptr);
}

const sd_bus_vtable controlVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("SetStart", "suuiiii", "", setStart, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetCreateSession", "s", "", setCreateSession, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("CloseSession", "", "", closeSession, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Calls", "", "as", calls, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

int main(int argc, char** argv) {
    std::string name;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--name")
            name = argv[i + 1];
        else if (option == "--source-types")
            backend.offered.sourceTypes = std::uint32_t(std::stoul(argv[i + 1]));
        else if (option == "--cursor-modes")
            backend.offered.cursorModes = std::uint32_t(std::stoul(argv[i + 1]));
    }
    if (name.empty()) {
        std::fprintf(stderr, "usage: %s --name NAME [--source-types BITS] [--cursor-modes BITS]\n", argv[0]);
        return 2;
    }
    if (sd_bus_open_user(&backend.bus) < 0) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    sd_bus_add_object_vtable(backend.bus, nullptr, "/org/freedesktop/portal/desktop",
                             "org.freedesktop.impl.portal.ScreenCast", screenCastVtable, &backend.offered);
    sd_bus_add_object_vtable(backend.bus, nullptr, "/org/divezuz/TestPortal", "org.divezuz.TestPortal",
                             controlVtable, nullptr);
    if (sd_bus_request_name(backend.bus, ("org.freedesktop.impl.portal.desktop." + name).c_str(), 0) < 0) {
        std::fprintf(stderr, "cannot own the back end's name\n");
        return 1;
    }
    for (;;) {
        int r = sd_bus_process(backend.bus, nullptr);
        if (r < 0) return 1; // the bus went away
        if (r > 0) continue;
        if (sd_bus_wait(backend.bus, UINT64_MAX) < 0) return 1;
    }
}
