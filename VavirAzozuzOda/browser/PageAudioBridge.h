#pragma once
/// The fixed texts of the page-audio bridge: the page script, made from its template in resources/
/// with the capture worklet embedded, and the script that switches capture in a running page.

#include <string>
#include <string_view>

namespace divezuz {

class PageAudioBridge {
public:
    /// The page posts under this name.
    static constexpr std::string_view handlerName = "rurezovAudio";
    /// The custom scheme that serves the worklet to pages that cannot load it from a blob.
    static constexpr std::string_view scheme = "rurezov-audio";
    static constexpr std::string_view workletURL = "rurezov-audio://capture/worklet.js";
    static constexpr int batchFrames = 2048;

    /// The program's own, read from resources/browser once. Both texts are empty (and the page
    /// script does nothing) when the resources are missing.
    static const PageAudioBridge& shared();

    /// The worklet goes into the template at once; the other placeholders wait for `script`.
    PageAudioBridge(std::string scriptTemplate, std::string workletSource);

    /// The page script with capture starting on or off.
    std::string script(bool enabled) const;
    const std::string& workletSource() const { return worklet_; }

    /// Evaluated in a running page to switch capture.
    static std::string switchScript(bool enabled);

private:
    std::string template_;
    std::string worklet_;
};

} // namespace divezuz
