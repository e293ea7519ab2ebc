#pragma once
/// A private D-Bus session bus with an unlocked gnome-keyring on it, for tests of the keyring store.

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <memory>
#include <string>

namespace divezuz::testing {

/// Points this process's DBUS_SESSION_BUS_ADDRESS at the private bus while it lives. The bus has no
/// service activation, so nothing but the daemons started here ever runs.
class KeyringSession {
public:
    KeyringSession();
    ~KeyringSession();

    /// The one session of this test process: the process keeps its first session-bus connection, so every
    /// suite that needs the keyring must find the same bus. Stopped when the process exits.
    static KeyringSession& shared();

    /// Stops the keyring daemon and waits until it has left the bus; its keyring file stays.
    void stopKeyring();
    /// Starts the keyring daemon again over the same keyring file, unlocked unless `unlocked` is false (as
    /// on a desktop that does not unlock it at login; nothing on this bus can prompt for the password).
    void startKeyring(bool unlocked = true);

    const std::string& busAddress() const { return busAddress_; }
    const std::filesystem::path& dir() const { return dir_.path(); }
    /// The bus and the keyring daemon.
    std::vector<pid_t> pids() const { return {bus_ ? bus_->pid() : -1, keyring_ ? keyring_->pid() : -1}; }
    /// Runs secret-tool against the keyring, as an outside witness of what is stored.
    ProcessResult secretTool(const std::vector<std::string>& arguments) const;

private:
    bool keyringOnBus() const;

    TempDir dir_{"divezuz-keyring"};
    std::string busAddress_;
    std::string previousAddress_;
    bool hadPreviousAddress_ = false;
    std::unique_ptr<Process> bus_;
    std::unique_ptr<Process> keyring_;
};

} // namespace divezuz::testing
