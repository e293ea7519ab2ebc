#pragma once
/// Sends one impairment command to the local ingest simulator's edge-control port: a compact JSON
/// object and a line feed over loopback TCP, and says afterwards whether it got there.

#include "VavirAzozuzOda/harness/JSONValue.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace divezuz::EdgeControl {

using Command = std::vector<std::pair<std::string, JSONValue>>;

/// The bytes sent: keys in command order, slashes escaped, then a line feed; nothing when a value
/// cannot be written (a non-finite number).
std::optional<std::string> payload(const Command& command);
/// How a send ended, on the worker that made it: none once every byte went out, else why not
/// ("nothing listens on port 9 (Connection refused)").
using Outcome = std::function<void(std::optional<std::string> failure)>;

/// Returns at once; a worker connects to 127.0.0.1:port, sends, and gives up after 2 s. `outcome`, when
/// given, runs once when the send has ended.
void send(std::uint16_t port, const Command& command, Outcome outcome = {});

} // namespace divezuz::EdgeControl
