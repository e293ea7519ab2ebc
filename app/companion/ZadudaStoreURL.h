#pragma once
/// Where the companion app is offered: its store page, opened by "Get Zaduda" and shown as a QR code.

#include <optional>
#include <string>

namespace divezuz::companion {

/// The bundle's "zadudaStoreURL", read once; none when the bundle does not name one.
const std::optional<std::string>& zadudaStoreURL();

} // namespace divezuz::companion
