/*
 * Turns a command into one line of JSON and delivers it over a short-lived loopback connection.
 * The text is built on the calling thread, and the blocking connect, send and pause run on a
 * shared worker. Failures travel back as readable text through the outcome callback, and an empty
 * result means success.
 */
#include "VavirAzozuzOda/harness/EdgeControl.h"

#include "platform/dispatch/WorkerPool.h"

#include "VavirAzozuzOda/harness/HarnessJson.h"
#include "VavirAzozuzOda/harness/LoopbackConnection.h"
#include "platform/foundation/Json.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace divezuz::EdgeControl {

namespace {

/// JSON string escaping with "/" as "\/"; keys keep the command's order, which a sorted writer would not.
std::string quoted(const std::string& s) {
    // Invalid UTF-8 is replaced instead of throwing. The dumped text already includes its
    // surrounding quotes.
    std::string body = Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string out;
    for (char c : body) {
        if (c == '/')
            out += "\\/";
        else
            out += c;
    }
    return out;
}

/// Connects, sends and waits a moment for the listener to read; the reason when a byte did not go.
std::optional<std::string> deliver(std::uint16_t port, const std::string& bytes) {
    auto connection =
        LoopbackConnection::open(port, std::chrono::steady_clock::now() + std::chrono::seconds(2));
    if (!connection) {
        const int error = connection.error();
        if (error == ETIMEDOUT) return fmt::format("port {} did not answer within 2 s", port);
        if (error == ECONNREFUSED)
            return fmt::format("nothing listens on port {} ({})", port, std::strerror(error));
        return fmt::format("port {} cannot be reached ({})", port, std::strerror(error));
    }
    // A timeout has its own message because the peer may still be connected, merely not reading.
    if (const int error = connection->sendAll(bytes); error == ETIMEDOUT)
        return fmt::format("port {} did not take all of it within 2 s", port);
    else if (error != 0)
        return fmt::format("port {} closed before it was sent ({})", port, std::strerror(error));
    // Give the listener a moment to read before the connection goes.
    std::this_thread::sleep_for(
        std::min(std::chrono::milliseconds(300), std::chrono::milliseconds(connection->remainingMs())));
    return std::nullopt;
}

} // namespace

std::optional<std::string> payload(const Command& command) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : command) {
        // Checked before serializing, since the JSON library writes non-finite numbers as null and
        // the receiver would get a different command.
        if (auto* n = std::get_if<double>(&value.value); n && !std::isfinite(*n)) return std::nullopt;
        if (!first) out += ",";
        first = false;
        const Json v = toJson(value);
        // Only strings need the slash escaping, so a key "path" with value "a/b" is written as
        // "path":"a\/b". Other values use the library's compact form.
        out += quoted(key) + ":" + (v.is_string() ? quoted(v.get<std::string>()) : v.dump());
    }
    out += "}\n";
    return out;
}

void send(std::uint16_t port, const Command& command, Outcome outcome) {
    auto bytes = payload(command);
    if (!bytes) {
        // A command that cannot be written never reaches the worker, so its outcome runs on the
        // calling thread before this function returns.
        if (outcome) outcome("the command holds a number JSON cannot write");
        return;
    }
    // Everything is captured by value, so the job does not depend on the caller's command staying
    // alive.
    WorkerPool::shared().async([port, bytes = std::move(*bytes), outcome = std::move(outcome)] {
        auto failure = deliver(port, bytes);
        if (outcome) outcome(std::move(failure));
    });
}

} // namespace divezuz::EdgeControl
