/*
 * Builds the page-audio scripts by filling placeholders in a template in two stages. The
 * constructor embeds the worklet source once; each script call then fills a copy with the
 * remaining values, so the stored template can be used again. The shared instance reads both texts
 * on first use and logs an error if either is empty.
 */
#include "VavirAzozuzOda/browser/PageAudioBridge.h"

#include "VavirAzozuzOda/log/VTLog.h"
#include "platform/foundation/ResourceDirectory.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace divezuz {

namespace {

void replaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
    // The search resumes behind the inserted value, so a value that contains the placeholder
    // cannot make this loop forever.
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

std::string readResource(std::string_view name) {
    auto path = resourcePath(name);
    if (!path) return {};
    std::ifstream in(*path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

const PageAudioBridge& PageAudioBridge::shared() {
    static const PageAudioBridge bridge = [] {
        std::string script = readResource("browser/page-audio.js");
        std::string worklet = readResource("browser/capture-worklet.js");
        if (script.empty() || worklet.empty())
            VTLog("BrowserAudio").error("page-audio bridge resources are missing; pages will not be heard");
        return PageAudioBridge(std::move(script), std::move(worklet));
    }();
    return bridge;
}

PageAudioBridge::PageAudioBridge(std::string scriptTemplate, std::string workletSource)
    : template_(std::move(scriptTemplate)), worklet_(std::move(workletSource)) {
    std::string literal = "\"\"";
    try {
        // The JSON form is a quoted, escaped string that can stand in the script as a literal; a
        // throw leaves the empty literal in place.
        literal = nlohmann::json(worklet_).dump();
    } catch (const nlohmann::json::exception&) {
        // Not UTF-8: the page then falls back to its script processor.
    }
    replaceAll(template_, "__VT_WORKLET_SRC__", literal);
}

std::string PageAudioBridge::script(bool enabled) const {
    std::string text = template_;
    replaceAll(text, "__VT_ENABLED__", enabled ? "true" : "false");
    replaceAll(text, "__VT_BATCH__", std::to_string(batchFrames));
    replaceAll(text, "__VT_WORKLET_URL__", workletURL);
    replaceAll(text, "__VT_HANDLER__", handlerName);
    return text;
}

std::string PageAudioBridge::switchScript(bool enabled) {
    // The guard makes this do nothing in a page that has no such object.
    return std::string("window.__rurezovAudio && window.__rurezovAudio.setEnabled(") +
           (enabled ? "true" : "false") + ");";
}

} // namespace divezuz
