#pragma once
/// A private D-Bus session bus without service activation: nothing runs on it but what the test starts.

#include "tests/support/Process.h"

#include <filesystem>
#include <memory>
#include <string>

namespace divezuz::testing {

/// Starts the bus with its configuration, socket ("bus") and log ("dbus.log") in `dir` and waits until it
/// listens; null when it did not start. `address` is set to the bus's address either way.
std::unique_ptr<Process> startPrivateBus(const std::filesystem::path& dir, std::string& address);

/// Waits until a dbus-daemon started with --print-address and `log` as its output has printed its
/// address, which it does once it listens (its socket file is there a moment before: a client then is
/// refused); false when it ended or did not within 20 s.
bool waitUntilBusListens(Process& bus, const std::filesystem::path& log);

} // namespace divezuz::testing
