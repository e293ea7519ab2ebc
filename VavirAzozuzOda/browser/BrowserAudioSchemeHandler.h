#pragma once
/// Serves the capture worklet on the page-audio scheme, to pages that cannot load it from a blob.

#include "platform/web/PageView.h"

#include <expected>
#include <string>

namespace divezuz {

class BrowserAudioSchemeHandler {
public:
    explicit BrowserAudioSchemeHandler(std::string worklet) : worklet_(std::move(worklet)) {}

    /// Only the path "/worklet.js" exists.
    std::expected<PageSchemeResponse, PageSchemeFailure> operator()(const std::string& url) const;

private:
    std::string worklet_;
};

} // namespace divezuz
