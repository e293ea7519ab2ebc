#pragma once
/// The JSON forms of the software updates: the cached minimum build, and a build as a release document
/// names it.

#include "VavirAzozuzOda/updates/UpdateRequirement.h"
#include "platform/foundation/JsonFwd.h"

#include <expected>
#include <optional>
#include <string>

namespace divezuz {

/// The cached copy's reading: "minimumBuild" must be a string holding a build number, "minimumVersion" a
/// string, null or absent (a text that is not a display version is dropped); anything else fails.
/// "minimumVersion" is written only when present.
std::expected<UpdateRequirement, JsonError> decodeUpdateRequirement(const Json& value);
Json toJson(const UpdateRequirement& requirement);

/// A build named in a release document: a string as written, or a number that is not a Boolean, at least
/// 0, below 10^18 and whole, written as decimal digits (1234.0 becomes "1234"). None for anything else.
/// The text is not yet checked to be a build number.
std::optional<std::string> releaseBuildText(const Json& value);

} // namespace divezuz
