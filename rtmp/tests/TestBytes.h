#pragma once
// Hex literals for byte expectations in the protocol tests.

#include "rtmp/Hex.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace divezuz::testing {

inline std::vector<std::uint8_t> hex(std::string_view text) {
    auto bytes = bytesFromHex(text);
    if (!bytes) throw std::invalid_argument("bad hex literal");
    return *bytes;
}

} // namespace divezuz::testing
