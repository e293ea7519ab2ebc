#pragma once
/// The directory of the local test ingest servers, read from their status service on loopback, and the
/// certificate of their TLS endpoint; the service's port, from the file the servers leave for this user.

#include "VavirAzozuzOda/destinations/Platform.h"
#include "VavirAzozuzOda/harness/LoopbackGet.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz::TestServers {

inline constexpr std::string_view nameSuffix = " (test server)";

struct Server {
    std::string id;
    std::string name;
    std::string url;
    std::string key;
    Platform platform = Platform::custom;
    bool operator==(const Server&) const = default;
};

struct Directory {
    std::vector<Server> servers;
    std::optional<Bytes> certificateDER;
};

/// Where tools/ingest-sim/testservers.sh names the ports of this user's servers:
/// $XDG_RUNTIME_DIR/divezuz-ingest-sim/ports.json, or /tmp/divezuz-ingest-sim-UID/ports.json when the
/// session has no runtime folder.
std::filesystem::path portsFile();
/// The status service's port named in `file`; 0, which `fetch` takes for servers that aren't running,
/// when the file is missing or names no port.
std::uint16_t statusPort(const std::filesystem::path& file = portsFile());
/// "http://127.0.0.1:PORT/"
std::string statusURL(std::uint16_t port);

/// The platform whose raw value is the id; `custom` for anything else.
Platform platform(std::string_view id);
/// One GET; the body of a 200 reply.
std::expected<Bytes, TestServerFailure> get(const std::string& path, std::uint16_t port, double timeout);
/// "/api/servers" (an array, or an object with "servers" and "cert_der_base64"), then "/cert.der"
/// when the certificate did not come with it.
std::expected<Directory, TestServerFailure> fetch(std::uint16_t port, double timeout = 3);

} // namespace divezuz::TestServers
