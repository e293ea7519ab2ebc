/*
 * Cuts a start-code stream into NAL units, writes a unit with a length in front, and strips escape
 * bytes so that a unit's bits can be parsed. The units from split are views into the input, so the
 * stream must outlive them.
 */
#include "VavirAzozuzOda/encoding/AnnexB.h"

namespace divezuz::AnnexB {

std::vector<std::span<const std::uint8_t>> split(std::span<const std::uint8_t> stream) {
    std::vector<std::span<const std::uint8_t>> units;
    const std::size_t n = stream.size();
    // Positions just after each start code.
    std::size_t i = 0;
    // Starting at n makes the first close do nothing, so bytes before the first start code are
    // dropped and a stream without one yields no units.
    std::size_t unitStart = n;
    auto close = [&](std::size_t end) {
        if (unitStart < end) {
            // A 4-byte start code leaves its leading zero at the end of the previous unit.
            while (end > unitStart && stream[end - 1] == 0)
                --end;
            if (end > unitStart) units.push_back(stream.subspan(unitStart, end - unitStart));
        }
    };
    // With 00 00 00 01 67 42 00 00 01 68 the code is found at 1 and 6, giving the units 67 42 and
    // 68.
    while (i + 2 < n) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            close(i);
            i += 3;
            unitStart = i;
        } else {
            ++i;
        }
    }
    close(n);
    return units;
}

void appendLengthPrefixed(Bytes& out, std::span<const std::uint8_t> unit) {
    const auto size = static_cast<std::uint32_t>(unit.size());
    out.push_back(static_cast<std::uint8_t>(size >> 24));
    out.push_back(static_cast<std::uint8_t>(size >> 16));
    out.push_back(static_cast<std::uint8_t>(size >> 8));
    out.push_back(static_cast<std::uint8_t>(size));
    out.insert(out.end(), unit.begin(), unit.end());
}

Bytes unescape(std::span<const std::uint8_t> unit) {
    Bytes out;
    out.reserve(unit.size());
    int zeros = 0;
    for (std::uint8_t b : unit) {
        if (zeros >= 2 && b == 3) {
            // Restarting the count lets 00 00 03 00 00 03 lose both of its 03 bytes.
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
    }
    return out;
}

} // namespace divezuz::AnnexB
