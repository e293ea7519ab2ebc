#pragma once
/// The smallest HTTP/1.0 GET there is: one request to 127.0.0.1, the whole reply read until the server
/// closes. Only for the local test servers' status service.

#include "platform/foundation/Bytes.h"

#include <cstdint>
#include <expected>
#include <string>

namespace divezuz {

struct TestServerFailure {
    enum class Kind { notRunning, badReply };
    Kind kind = Kind::notRunning;
    std::string detail; ///< for `badReply`

    static TestServerFailure notRunning() { return {}; }
    static TestServerFailure badReply(std::string text) { return {Kind::badReply, std::move(text)}; }
    std::string description() const;
    bool operator==(const TestServerFailure&) const = default;
};

namespace LoopbackGet {

/// A reply larger than this is not a status document; it fails as `badReply`.
inline constexpr std::size_t maxReplyBytes = 8u << 20;

/// Blocks for at most `timeout` seconds. Refused, silent, or closed without a byte: `notRunning`; a
/// reply cut short by a reset still counts as received.
std::expected<Bytes, TestServerFailure> run(const std::string& path, std::uint16_t port, double timeout);

} // namespace LoopbackGet
} // namespace divezuz
