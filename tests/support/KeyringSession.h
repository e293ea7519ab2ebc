#pragma once
/// A private D-Bus session bus with an unlocked gnome-keyring on it, for tests of the keyring store.

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <functional>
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
    /// Starts the keyring daemon again over the same keyring file, unlocked; `locked` leaves the keyring
    /// locked, so that every store asks for an unlock prompt.
    void startKeyring(bool locked = false);
    /// Starts the desktop's unlock prompter on `display` (an X server of the test's), which shows the
    /// keyring's prompts and waits for a person to answer them. Stopped when the returned process goes.
    std::unique_ptr<Process> startPrompter(const std::string& display) const;
    /// Waits (20 s at most) until the prompter shows a prompt on `display`, running `meanwhile` before
    /// each look.
    static bool waitForPrompt(const std::string& display, const std::function<void()>& meanwhile = {});
    /// Answers the prompt shown on `display` as its user would: types the keyring's password and presses
    /// Return (the prompt holds the keyboard, so the keys go to it).
    bool answerPrompt(const std::string& display) const;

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
