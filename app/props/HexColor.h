#pragma once
/// Conversions between colours and the "#RRGGBBAA" text documents store, and the rule by which a
/// colour well decides whether a picked colour is a change.

#include "VavirAzozuzOda/model/RGBAColor.h"

#include <optional>
#include <string>
#include <string_view>

namespace divezuz::props {

/// One optional "#", then exactly 6 or 8 hex digits (blanks and tabs around are ignored); anything
/// else gives `fallback`. Six digits are opaque.
RGBAColor colorFromHex(std::optional<std::string_view> hex, RGBAColor fallback);
/// "#RRGGBBAA", upper case: each component clamped to 0…1 (not a number counts as 0), times 255,
/// rounded half away from zero.
std::string hexString(const RGBAColor& color);
/// What a well writes for a picked colour: nothing when the stored text, upper-cased, is already
/// that colour's nine characters; otherwise those characters.
std::optional<std::string> hexToWrite(const RGBAColor& picked, const std::optional<std::string>& stored);

} // namespace divezuz::props
