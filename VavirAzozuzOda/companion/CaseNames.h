#pragma once
/// An enumeration's case found by its word in a table of the words in declaration order: how the phone
/// link's vocabularies read their words.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace divezuz::Reverado {

template <typename E>
std::optional<E> caseNamed(std::span<const std::string_view> names, std::string_view text) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

} // namespace divezuz::Reverado
