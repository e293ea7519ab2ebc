/*
 * Filters the by-value list in place, keeping encodes whose users include "stream", in their
 * original order.
 */
#include "app/model/SessionSummary.h"

#include <algorithm>

namespace divezuz {

std::vector<EncoderStats> streamedEncodes(std::vector<EncoderStats> all) {
    std::erase_if(all, [](const EncoderStats& encode) {
        return std::find(encode.users.begin(), encode.users.end(), "stream") == encode.users.end();
    });
    return all;
}

} // namespace divezuz
