#pragma once

/// A 128-bit universally unique identifier: random (version 4) or name-based (version 5).

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

class Uuid {
public:
    using ByteArray = std::array<std::uint8_t, 16>;

    /// The nil identifier (all zeros).
    constexpr Uuid() = default;
    constexpr explicit Uuid(const ByteArray& bytes) : bytes_(bytes) {}

    /// A version 4 identifier from the secure random source. Aborts the process if that source
    /// fails: handing out predictable identifiers would be worse than stopping.
    static Uuid random();

    /// A version 5 identifier: SHA-1 of the namespace's bytes followed by the UTF-8 name.
    static Uuid nameBased(const Uuid& nameSpace, std::string_view name);

    /// Accepts exactly 8-4-4-4-12 hexadecimal digits in either case; nothing around them.
    static std::optional<Uuid> parse(std::string_view text);

    /// 36 characters, upper-case hexadecimal.
    std::string uuidString() const;

    const ByteArray& bytes() const { return bytes_; }

    friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
    friend constexpr std::strong_ordering operator<=>(const Uuid&, const Uuid&) = default;

private:
    ByteArray bytes_{};
};

} // namespace divezuz

template <> struct std::hash<divezuz::Uuid> {
    std::size_t operator()(const divezuz::Uuid& uuid) const noexcept;
};
