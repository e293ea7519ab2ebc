#pragma once
/// The stored form of the application-wide settings and of the speed-test result inside them.

#include "app/model/Settings.h"
#include "app/model/UploadSpeedResult.h"
#include "platform/foundation/JsonFwd.h"

#include <expected>

namespace divezuz {

/// Fails only when the top level is not an object; every member that cannot be read on its own
/// takes its default, and unreadable hotkeys are dropped one by one.
std::expected<Settings, JsonError> decodeSettings(const Json& value);
Json toJson(const Settings& settings);

/// All four members are required.
std::expected<UploadSpeedResult, JsonError> decodeUploadSpeedResult(const Json& value);
Json toJson(const UploadSpeedResult& result);

} // namespace divezuz
