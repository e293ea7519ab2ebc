/*
 * Finds the local test servers and turns their status service's answer into a directory of servers
 * with keys and a certificate. The port comes from a JSON file, and 0 stands for every way of not
 * having one. That 0 can be passed on unchecked, since the request function refuses it before any
 * connection. The directory is built from one request, or two when the first brings no usable
 * certificate.
 */
#include "VavirAzozuzOda/harness/TestServers.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/RegularFileRead.h"
#include "platform/foundation/XdgDirs.h"
#include "platform/text/UnicodeText.h"

#include <algorithm>
#include <limits>
#include <unistd.h>

namespace divezuz::TestServers {

std::filesystem::path portsFile() {
    if (auto runtime = xdg::runtimeDir()) return *runtime / "divezuz-ingest-sim" / "ports.json";
    // The user id in the folder's name keeps users who share /tmp apart: uid 1000 gets
    // divezuz-ingest-sim-1000.
    return std::filesystem::path("/tmp") / ("divezuz-ingest-sim-" + std::to_string(::getuid())) /
           "ports.json";
}

std::uint16_t statusPort(const std::filesystem::path& file) {
    auto text = readRegularFile(file);
    if (!text) return 0;
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_object()) return 0;
    const auto port = json::readOptionalInt(*parsed, "status");
    // Checked before the narrowing cast, which would otherwise wrap: 70000 would become port 4464.
    if (!port || *port <= 0 || *port > std::numeric_limits<std::uint16_t>::max()) return 0;
    return static_cast<std::uint16_t>(*port);
}

std::string statusURL(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}

Platform platform(std::string_view id) {
    return platformFromString(id).value_or(Platform::custom);
}

std::expected<Bytes, TestServerFailure> get(const std::string& path, std::uint16_t port, double timeout) {
    if (port == 0) return std::unexpected(TestServerFailure::notRunning());
    auto reply = LoopbackGet::run(path, port, timeout);
    if (!reply) return std::unexpected(reply.error());
    static constexpr std::uint8_t separator[] = {'\r', '\n', '\r', '\n'};
    // The first blank line ends the header, and the body begins four bytes after it.
    auto end = std::search(reply->begin(), reply->end(), std::begin(separator), std::end(separator));
    if (end == reply->end()) return std::unexpected(TestServerFailure::badReply("no HTTP header"));
    const std::string header(reply->begin(), end);
    std::vector<std::string> pieces;
    // Cuts the header at single spaces and skips empty pieces, so "HTTP/1.1 200 OK" gives "200" as
    // the second piece even when more than one space precedes it.
    for (std::size_t i = 0; i < header.size();) {
        const auto space = header.find(' ', i);
        const auto piece = header.substr(i, space == std::string::npos ? std::string::npos : space - i);
        if (!piece.empty()) pieces.push_back(piece);
        if (space == std::string::npos) break;
        i = space + 1;
    }
    if (header.starts_with("HTTP/1.") && pieces.size() >= 2 && pieces[1] == "200")
        return Bytes(end + 4, reply->end());
    // A refused reply is described by the start of its header, at most 40 characters.
    std::string first;
    std::size_t count = 0;
    for (auto c : characters(header)) {
        if (count++ == 40) break;
        first += c;
    }
    return std::unexpected(TestServerFailure::badReply(first));
}

std::expected<Directory, TestServerFailure> fetch(std::uint16_t port, double timeout) {
    auto body = get("/api/servers", port, timeout);
    if (!body) return std::unexpected(body.error());
    auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
    if (!parsed) return std::unexpected(TestServerFailure::badReply(parsed.error().message()));
    // An empty array passes too, so a service with no servers gives an empty directory, not a
    // failure.
    auto allObjects = [](const Json& a) {
        return a.is_array() && std::all_of(a.begin(), a.end(), [](const Json& e) { return e.is_object(); });
    };
    // Points into `parsed`, which must outlive the loop below.
    const Json* list = nullptr;
    std::optional<std::string> certificateText;
    if (allObjects(*parsed)) {
        list = &*parsed;
    } else if (parsed->is_object() && parsed->contains("servers") && allObjects((*parsed)["servers"])) {
        list = &(*parsed)["servers"];
        certificateText = json::readOptionalString(*parsed, "cert_der_base64");
    } else {
        return std::unexpected(TestServerFailure::badReply("no server list"));
    }
    Directory directory;
    for (const auto& element : *list) {
        auto id = json::readOptionalString(element, "id");
        auto url = json::readOptionalString(element, "url");
        // An entry without an id or a url is skipped and the rest are kept. A missing name falls
        // back to the id, and a missing key is made from it: "kick" gives "kick-testkey1".
        if (!id || !url) continue;
        directory.servers.push_back(Server{
            *id, json::readOptionalString(element, "name").value_or(*id), *url,
            json::readOptionalString(element, "suggested_key").value_or(*id + "-testkey1"), platform(*id)});
    }
    if (certificateText) directory.certificateDER = base64Decode(*certificateText);
    if (!directory.certificateDER) {
        // A failure here is dropped: the servers are still returned, without a certificate. This
        // second request gets the full timeout again.
        if (auto der = get("/cert.der", port, timeout)) directory.certificateDER = *der;
    }
    return directory;
}

} // namespace divezuz::TestServers
