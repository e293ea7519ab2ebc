#pragma once
/// Raw-text and display-name tables behind the model's enumerations.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace divezuz {

template <class E> struct EnumRow {
    E value;
    std::string_view raw;
    std::string_view displayName = {};
};

/// Rows are listed in declaration order, so the enumerator indexes its own row.
template <class E, std::size_t N> constexpr const EnumRow<E>& enumRow(const EnumRow<E> (&rows)[N], E value) {
    return rows[static_cast<std::size_t>(value)];
}

/// Exact, case-sensitive match of the raw text.
template <class E, std::size_t N>
constexpr std::optional<E> enumFromRaw(const EnumRow<E> (&rows)[N], std::string_view text) {
    for (const auto& row : rows)
        if (row.raw == text) return row.value;
    return std::nullopt;
}

} // namespace divezuz
