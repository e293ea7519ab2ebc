#pragma once
/// The rules' texts (UTF-8) as the widgets' strings.

#include <QString>

#include <string_view>

namespace divezuz::live {

inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace divezuz::live
