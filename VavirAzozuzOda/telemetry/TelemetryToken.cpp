#include "VavirAzozuzOda/telemetry/TelemetryToken.h"

#include "platform/text/UnicodeText.h"

#include <algorithm>

namespace divezuz {

bool TelemetryToken::isValid(std::string_view text) {
    // Every allowed character is a single ASCII byte that forms a character of its own, so once each
    // byte passes, bytes and user-perceived characters are the same count.
    return !text.empty() && text.size() <= 100 && std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ',' || c == '-' || c == '<' ||
               c == '>' || c == '_';
    });
}

std::string TelemetryToken::snakeCased(std::string_view text) {
    const auto chars = characters(text);
    std::string out;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (i > 0 && isUppercaseCharacter(chars[i])) {
            const auto previous = chars[i - 1];
            const bool breaksRun =
                isUppercaseCharacter(previous) && i + 1 < chars.size() && isLowercaseCharacter(chars[i + 1]);
            if (isLowercaseCharacter(previous) || isNumberCharacter(previous) || breaksRun) out += '_';
        }
        out += lowercased(chars[i]);
    }
    return out;
}

TelemetryToken TelemetryToken::sanitizing(std::string_view text) {
    auto snake = snakeCased(text);
    if (isValid(snake)) return {std::move(snake)};
    return {"other"};
}

} // namespace divezuz
