#pragma once
/// Strict JSON readers for the phone link's messages: a required member of exactly the right JSON type,
/// and the one-key object that names a message's case.

#include "platform/foundation/Json.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace divezuz::Reverado::wire {

/// A whole number within the range of the field (a number written with a fraction of zero counts).
std::optional<std::int64_t> readInteger(const Json& object, std::string_view key, std::int64_t min,
                                        std::int64_t max);
std::optional<std::uint64_t> readUnsigned64(const Json& object, std::string_view key);
std::optional<double> readNumber(const Json& object, std::string_view key);
std::optional<bool> readBoolean(const Json& object, std::string_view key);
std::optional<std::string> readText(const Json& object, std::string_view key);

template <typename E> std::optional<E> readCase(const Json& object, std::string_view key) {
    auto text = readText(object, key);
    if (!text) return std::nullopt;
    return fromString(std::string_view(*text), static_cast<E*>(nullptr));
}

/// The case whose name in `names` (in declaration order) is `text`.
template <typename E>
std::optional<E> caseNamed(std::span<const std::string_view> names, std::string_view text) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

/// Why a message did not read, for callers that report it.
inline constexpr std::string_view invalidKeyCount = "Invalid number of keys found, expected one.";

struct CaseObject {
    std::size_t index = 0;       ///< position of the case name in `names`
    const Json* value = nullptr; ///< always an object
};

/// The single member of `message` whose key is one of `names`; other keys are ignored. Fails with
/// `invalidKeyCount` when there is not exactly one such key, and when its value is not an object.
std::expected<CaseObject, std::string> readCaseObject(const Json& message,
                                                      std::span<const std::string_view> names);

/// Parses message text; none for anything but a JSON object.
std::optional<Json> parseObject(std::span<const std::uint8_t> text);

/// Compact JSON text; none when a number is not finite.
std::optional<Bytes> writeCompact(const Json& message);

} // namespace divezuz::Reverado::wire
