#pragma once
/// A private D-Bus "system" bus with python3-dbusmock serving one of its templates (logind,
/// power_profiles_daemon) on it; both stopped by pid when the object goes. Code under test reaches it
/// through `address()` (or DBUS_SYSTEM_BUS_ADDRESS in a child's environment).
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <memory>
#include <string>
#include <vector>

namespace divezuz::testing {

class DBusMock {
public:
    /// `busName` is the name the template claims; ready once it is owned.
    DBusMock(const std::string& templateName, const std::string& busName);
    ~DBusMock();
    DBusMock(const DBusMock&) = delete;
    DBusMock& operator=(const DBusMock&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& address() const { return address_; }

    /// dbus-send to the mock with `--print-reply`; the reply's text.
    ProcessResult send(const std::string& path, const std::string& method,
                       const std::vector<std::string>& args = {});
    /// Sets a property the way a daemon would, which also announces it with PropertiesChanged.
    ProcessResult setProperty(const std::string& path, const std::string& interface, const std::string& name,
                              const std::string& typedValue);
    /// Stops the mocked daemon (its bus name goes away); the bus stays.
    void stopDaemon();

private:
    TempDir dir_{"divezuz-dbusmock"};
    std::string busName_;
    std::string address_;
    std::unique_ptr<Process> daemon_;
    std::unique_ptr<Process> mock_;
    std::string error_;
};

/// True when the mock can run: dbus-daemon, dbus-send and Debian's own python3 with dbusmock.
bool haveDBusMock();

} // namespace divezuz::testing
