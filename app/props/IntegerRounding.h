#pragma once
/// How a number field edits a setting stored as an integer.

#include <cstdint>
#include <optional>

namespace divezuz::props {

/// Half away from zero (2.5 → 3, −2.5 → −3); none for a value that is not finite or does not fit
/// in 64 bits, which then writes nothing.
std::optional<std::int64_t> roundedInteger(double value);

} // namespace divezuz::props
