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

} // namespace divezuz::testing
