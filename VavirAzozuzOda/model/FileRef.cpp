/*
 * Takes the name from the path text alone, dropping trailing slashes first, so "/a/b//" gives "b"
 * and "///" gives "/".
 */
#include "VavirAzozuzOda/model/FileRef.h"

namespace divezuz {

std::string FileRef::fileName() const {
    std::string_view p = path;
    if (p.empty()) return {};
    while (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    if (p == "/") return "/";
    auto slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

} // namespace divezuz
