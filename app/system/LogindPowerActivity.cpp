/*
 * Takes a logind inhibitor lock over D-Bus and holds it as a file descriptor. begin asks for the
 * lock and keeps its own duplicate of the descriptor; end, also run by the destructor, closes it
 * and so releases the lock. The value of fd_ is the whole state: -1 means nothing is held.
 */
#include "app/system/LogindPowerActivity.h"

#include "app/system/SystemBus.h"

#include "VavirAzozuzOda/log/VTLog.h"

#include <fmt/format.h>
#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <unistd.h>

namespace divezuz {
namespace {

const VTLog& logindPowerActivityLog() {
    static const VTLog instance("power");
    return instance;
}

} // namespace

LogindPowerActivity::LogindPowerActivity(Options options) : options_(std::move(options)) {}

LogindPowerActivity::~LogindPowerActivity() {
    end();
}

void LogindPowerActivity::begin(std::string_view reason) {
    if (fd_ >= 0) return;
    // A connection per call: inhibitors are rare, and the descriptor alone keeps ours alive.
    auto bus = SystemBus::open(options_.systemBusAddress);
    // A string_view need not end in a null, which the "s" arguments of the call require.
    std::string why(reason);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = -1;
    if (bus.get()) {
        // The timeout is in microseconds: at most two seconds of waiting, as the call blocks this
        // thread.
        sd_bus_set_method_call_timeout(bus.get(), 2'000'000);
        r = sd_bus_call_method(bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss",
                               "sleep:idle", "Divezuz", why.c_str(), "block");
    }
    int fd = -1;
    // The duplicate outlives the reply, which closes its own descriptor when freed. Close-on-exec
    // keeps a started program from inheriting the lock and holding it on.
    if (r >= 0 && sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0)
        fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3); // the reply owns the one it carries
    // Only the message is limited to once; each later begin still tries again.
    if (fd_ < 0 && !reportedMissing_) {
        reportedMissing_ = true;
        logindPowerActivityLog().info(fmt::format("No logind inhibitor: the machine may sleep while live ({})",
                               error.message ? error.message : "no system bus"));
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
}

void LogindPowerActivity::end() {
    if (fd_ >= 0) ::close(fd_);
    // Resetting to -1 makes a second end harmless and lets begin take a new lock.
    fd_ = -1;
}

} // namespace divezuz
