/*
 * Joins with commas all names but the last, which follows "and"; none gives an empty string, one
 * itself.
 */
#include "app/model/JoinedNames.h"

namespace divezuz {

std::string joinedNames(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    if (names.size() == 1) return names[0];
    std::string out;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += names[i];
    }
    return out + " and " + names.back();
}

} // namespace divezuz
