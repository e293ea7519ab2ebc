#pragma once
/// The JSON form of a session's encode statistics, as the statistics log writes them.

#include "VavirAzozuzOda/session/EncoderStats.h"
#include "platform/foundation/JsonFwd.h"

#include <expected>

namespace divezuz {

/// Strict: all twelve keys, each of its type.
std::expected<EncoderStats, JsonError> decodeEncoderStats(const Json& value);
Json toJson(const EncoderStats& stats);

} // namespace divezuz
