#include "VavirAzozuzOda/services/ParseTimestamp.h"

#include <cctype>
#include <string>

namespace divezuz {

std::optional<Date> parseTimestamp(std::optional<std::string_view> text) {
    if (!text || text->empty()) return std::nullopt;
    std::string t(*text);
    if (const auto dot = t.find('.'); dot != std::string::npos) {
        auto end = dot + 1;
        while (end < t.size() && std::isdigit(static_cast<unsigned char>(t[end])))
            ++end;
        std::string digits = t.substr(dot + 1, std::min<std::size_t>(end - dot - 1, 3));
        digits.resize(3, '0');
        t = t.substr(0, dot) + "." + digits + t.substr(end);
    }
    // The foundation's reader takes the text with or without its fraction, so one call covers both forms.
    return parseISO8601(t);
}

} // namespace divezuz
