/*
 * Builds a small desktop on a private bus and drives it over D-Bus. The constructor goes in a
 * fixed order: bus, own client connection, back end, portal frontend; a stage that fails sets
 * `error_` and ends the construction, leaving later members null. The scripting methods go through
 * control(), which sends a method call to the back end, while calls() fetches the back end's log
 * and waitForCall() polls it. waitForName() is what makes the start order, and stopPortal(), wait
 * for real ownership on the bus.
 */
#include "tests/support/PortalScreenCast.h"

#include "tests/support/PrivateBus.h"

#include <systemd/sd-bus.h>

#include <cstdarg>
#include <filesystem>
#include <thread>

namespace divezuz::testing {

namespace {

// Used for the base name of the .portal file, its UseIn entry and XDG_CURRENT_DESKTOP. The last
// two must agree for the frontend to choose this back end.
constexpr const char* kPortalDesktopName = "divezuztest";
// Written as DBusName in the .portal file and awaited on the bus, so the back end has to take
// exactly this name.
constexpr const char* kBackendName = "org.freedesktop.impl.portal.desktop.divezuztest";

} // namespace

PortalScreenCast::PortalScreenCast(Options options) {
    bus_ = startPrivateBus(dir_.path(), busAddress_);
    if (!bus_) {
        error_ = "dbus-daemon did not start: " + readFile(dir_ / "dbus.log");
        return;
    }
    // The address is given explicitly, so the connection does not go to the session bus of the
    // user running the tests. The bus-client flag must be set before the start, as it makes sd-bus
    // send the Hello call that a bus daemon expects first.
    if (sd_bus_new(&client_) < 0 || sd_bus_set_address(client_, busAddress_.c_str()) < 0 ||
        sd_bus_set_bus_client(client_, 1) < 0 || sd_bus_start(client_) < 0) {
        error_ = "cannot connect to the test bus";
        return;
    }
    // Bus and client stay usable and ok() is true, but `backend_` is null: control() then returns
    // false and calls() returns an empty list.
    if (!options.startPortal) return;

    std::filesystem::create_directories(dir_ / "home");
    std::filesystem::create_directories(dir_ / "portals");
    // With `screenCast` false the line reads "Interfaces=org.freedesktop.impl.portal.Inhibit;", so
    // this back end offers no screen sharing.
    writeFile(dir_ / "portals" / (std::string(kPortalDesktopName) + ".portal"),
              std::string("[portal]\nDBusName=") + kBackendName +
                  "\nInterfaces=org.freedesktop.impl.portal." +
                  (options.screenCast ? "ScreenCast" : "Inhibit") + ";\nUseIn=" + kPortalDesktopName + "\n");
    // A copy, in which the entries set below replace those of the same name from the options.
    auto env = options.env;
    env["DBUS_SESSION_BUS_ADDRESS"] = busAddress_;
    env["HOME"] = (dir_ / "home").string(); // without one the portal waits 25 s for a keyring
    env["XDG_DESKTOP_PORTAL_DIR"] = (dir_ / "portals").string();
    env["XDG_CURRENT_DESKTOP"] = kPortalDesktopName;
    env["G_MESSAGES_DEBUG"] = "all";
    backend_ = std::make_unique<Process>(
        std::vector<std::string>{DIVEZUZ_TEST_PORTAL, "--name", kPortalDesktopName, "--source-types",
                                 std::to_string(options.sourceTypes), "--cursor-modes",
                                 std::to_string(options.cursorModes)},
        env, dir_ / "backend.log");
    // The frontend reads what the back end offers once, when it starts: the back end must be there first.
    if (!waitForName(kBackendName)) {
        error_ = "the test portal back end did not start: " + readFile(dir_ / "backend.log");
        return;
    }
    portal_ = std::make_unique<Process>(
        std::vector<std::string>{"/usr/libexec/xdg-desktop-portal", "--verbose"}, env, dir_ / "portal.log");
    if (!waitForName("org.freedesktop.portal.Desktop"))
        error_ = "xdg-desktop-portal did not start: " + readFile(dir_ / "portal.log");
}

PortalScreenCast::~PortalScreenCast() {
    // The client leaves first and the bus goes last, so the frontend and the back end still have
    // their bus while they stop.
    if (client_) sd_bus_flush_close_unref(client_);
    if (portal_) portal_->stop();
    if (backend_) backend_->stop();
    if (bus_) bus_->stop();
}

// Asks every 20 ms for up to 30 s. A failed call leaves `has` at 0, so a wait for an owner simply
// tries again.
bool PortalScreenCast::waitForName(const std::string& name, bool owned) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // An int because sd-bus writes a D-Bus boolean as an int; a bool would be too small.
        int has = 0;
        if (sd_bus_call_method(client_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                               name.c_str()) >= 0)
            sd_bus_message_read(reply, "b", &has);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        if (bool(has) == owned) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// `types` is a D-Bus signature, and the arguments after it must match it in number, order and C
// type, since the compiler cannot check them. `r` carries the first error past the remaining
// steps.
bool PortalScreenCast::control(const char* member, const char* types, ...) {
    if (!client_ || !backend_) return false;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_message_new_method_call(client_, &call, kBackendName, "/org/divezuz/TestPortal",
                                           "org.divezuz.TestPortal", member);
    // An empty signature, as from closeSession(), sends a call without a body.
    if (r >= 0 && *types) {
        va_list args;
        va_start(args, types);
        r = sd_bus_message_appendv(call, types, args);
        va_end(args);
    }
    // The limit is in microseconds: 10 s.
    if (r >= 0) r = sd_bus_call(client_, call, 10'000'000, &error, &reply);
    sd_bus_message_unref(call);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return r >= 0;
}

bool PortalScreenCast::startPicks(std::uint32_t node, StartSource source, int width, int height, int x,
                                  int y) {
    // The signature stands for mode, node, source kind, width, height, x and y. startPicks(42,
    // StartSource::window, 640, 480) sends "pick", 42, 2, 640, 480, 0, 0.
    return control("SetStart", "suuiiii", "pick", node, static_cast<std::uint32_t>(source), width, height, x,
                   y);
}

bool PortalScreenCast::startAnswers(const std::string& mode) {
    // The same member takes the same seven arguments, so the rest are filled in here; the `u`
    // suffixes match the "uu" of the signature.
    return control("SetStart", "suuiiii", mode.c_str(), 0u, 1u, 0, 0, 0, 0);
}

bool PortalScreenCast::hangCreateSession() {
    return control("SetCreateSession", "s", "hang");
}

bool PortalScreenCast::closeSession() {
    return control("CloseSession", "");
}

bool PortalScreenCast::stopPortal() {
    if (!portal_) return false;
    portal_->stop();
    return waitForName("org.freedesktop.portal.Desktop", false);
}

// Fetches the whole log anew each time; failure gives an empty list, just like a log without
// calls.
std::vector<std::string> PortalScreenCast::calls() {
    std::vector<std::string> out;
    if (!client_ || !backend_) return out;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(client_, kBackendName, "/org/divezuz/TestPortal", "org.divezuz.TestPortal",
                           "Calls", &error, &reply, "") >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "s") >= 0) {
        const char* line = nullptr;
        // The read returns 0 at the end of the array. `line` points into the reply, so each string
        // is copied before the reply is released.
        while (sd_bus_message_read(reply, "s", &line) > 0)
            out.emplace_back(line);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return out;
}

// Searches from the oldest call, including those logged before the wait began: with two "Start"
// lines it returns the first. The log is read at least once, even with a limit of 0.
std::optional<std::string> PortalScreenCast::waitForCall(std::string_view prefix,
                                                         std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (const auto& line : calls())
            if (line.starts_with(prefix)) return line;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string PortalScreenCast::logs() const {
    return "--- xdg-desktop-portal:\n" + readFile(dir_ / "portal.log") + "--- back end:\n" +
           readFile(dir_ / "backend.log");
}

} // namespace divezuz::testing
