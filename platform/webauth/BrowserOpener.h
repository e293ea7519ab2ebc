#pragma once
/// Opens a sign-in page in the user's web browser; replaceable so tests can follow the page themselves.

#include "platform/webauth/WebAuthError.h"

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace divezuz {

using BrowserOpener = std::function<std::expected<void, WebAuthError>(const std::string& url)>;

/// Whether `url` is an absolute https:// address with a host: the only kind a sign-in hands to a browser.
bool isOpenableSignInURL(std::string_view url);

/// Runs `xdg-open` with the address as its one argument (no shell), and reaps it in the background.
/// Anything but an https:// address is refused without starting anything.
std::expected<void, WebAuthError> openInSystemBrowser(const std::string& url);

} // namespace divezuz
