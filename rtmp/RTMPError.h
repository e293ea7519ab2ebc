#pragma once
/// Why a publishing connection failed, with its one-line description for the user.

#include <string>

namespace divezuz {

struct RTMPError {
    enum class Kind {
        connection,        ///< `detail`: what the network reported
        tls,               ///< `detail`: what the TLS layer reported
        handshake,         ///< `detail`
        rejected,          ///< `code` and `detail` (the server's description)
        protocolViolation, ///< `detail`
        timeout,           ///< `detail`: the stage, "connect" or "handshake/publish"
        closedByServer,
    };
    Kind kind = Kind::connection;
    std::string detail;
    std::string code; ///< rejected only

    static RTMPError connection(std::string d) { return {Kind::connection, std::move(d), {}}; }
    static RTMPError tls(std::string d) { return {Kind::tls, std::move(d), {}}; }
    static RTMPError handshake(std::string d) { return {Kind::handshake, std::move(d), {}}; }
    static RTMPError rejected(std::string code, std::string description) {
        return {Kind::rejected, std::move(description), std::move(code)};
    }
    static RTMPError protocolViolation(std::string d) { return {Kind::protocolViolation, std::move(d), {}}; }
    static RTMPError timeout(std::string stage) { return {Kind::timeout, std::move(stage), {}}; }
    static RTMPError closedByServer() { return {Kind::closedByServer, {}, {}}; }

    std::string description() const;
    /// A rejection that looks like a wrong or refused stream key: reconnecting cannot help.
    bool isAuthFailure() const;
    bool operator==(const RTMPError&) const = default;
};

} // namespace divezuz
