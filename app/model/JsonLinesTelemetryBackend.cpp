/*
 * Appends one compact JSON object per event or user property to a local file. log and
 * setUserProperty build the object and pass it to append, which turns it into text, drops it if
 * redaction would change it, and otherwise adds it with a newline. Both ask writing() first, so a
 * call made while one of the three flags is off is dropped, not held for later.
 */
#include "app/model/JsonLinesTelemetryBackend.h"

#include "VavirAzozuzOda/log/Redaction.h"
#include "VavirAzozuzOda/log/VTLog.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/XdgDirs.h"

#include <fcntl.h>
#include <unistd.h>

namespace divezuz {

namespace {

const VTLog& linesLog() {
    static const VTLog instance("telemetry");
    return instance;
}

Json parametersJson(const TelemetryBackend::Parameters& parameters) {
    Json out = Json::object();
    for (const auto& [name, value] : parameters)
        std::visit([&, &name = name](const auto& v) { out[name] = v; }, value);
    return out;
}

} // namespace

std::filesystem::path JsonLinesTelemetryBackend::defaultPath() {
    return xdg::stateHome() / "Divezuz" / "usage-statistics.jsonl";
}

JsonLinesTelemetryBackend::JsonLinesTelemetryBackend(std::filesystem::path file, std::function<Date()> clock)
    : file_(std::move(file)), clock_(std::move(clock)) {}

void JsonLinesTelemetryBackend::start(bool debug) {
    started_ = true;
    if (debug) linesLog().debug("usage statistics go to " + file_.string());
}

void JsonLinesTelemetryBackend::setCollectionEnabled(bool enabled) {
    collecting_ = enabled;
}

void JsonLinesTelemetryBackend::setConsent(bool analyticsStorage) {
    consent_ = analyticsStorage;
}

void JsonLinesTelemetryBackend::log(const std::string& name, const Parameters& parameters) {
    if (!writing()) return;
    append(Json{{"event", name},
                {"parameters", parametersJson(parameters)},
                {"time", formatISO8601(clock_(), true)}});
}

void JsonLinesTelemetryBackend::setUserProperty(const std::optional<std::string>& value,
                                                const std::string& name) {
    // A property set while writing is off is not remembered. One that is removed still gets a
    // line, with null as its value.
    if (!writing()) return;
    append(Json{{"userProperty", name},
                {"value", value ? Json(*value) : Json(nullptr)},
                {"time", formatISO8601(clock_(), true)}});
}

void JsonLinesTelemetryBackend::append(const Json& line) {
    // Compact output has no line breaks, since JSON escapes those inside strings, so one object
    // stays one line.
    auto text = json::write(line, {.pretty = false});
    if (!text) return;
    // What leaves the program is never masked after the fact: a line that held a secret is not written.
    if (Redaction::redact(*text) != *text) {
        linesLog().error("A usage-statistics line held a registered secret and was dropped");
        return;
    }
    *text += '\n';
    std::error_code ignored;
    // An error here needs no report of its own: the open below then fails and logs.
    std::filesystem::create_directories(file_.parent_path(), ignored);
    // O_APPEND puts each write at the end of the file. The mode 0600 lets only the owner read and
    // write a newly created file, and O_CLOEXEC keeps the descriptor out of programs started
    // meanwhile.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        linesLog().error("The usage-statistics file could not be opened: " + file_.string());
        return;
    }
    // One write per line, so lines of an interrupted run are whole or absent.
    if (::write(fd, text->data(), text->size()) != static_cast<ssize_t>(text->size()))
        linesLog().error("A usage-statistics line could not be written");
    ::close(fd);
}

} // namespace divezuz
