#pragma once
/// JSON values plus the field readers and the writer every document, setting and wire message uses.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/JsonFwd.h"
#include "platform/foundation/Uuid.h"

namespace divezuz {

namespace json {

// Lenient readers: a missing member, null, or a value of another type gives the fallback. They never
// throw and accept any Json (a non-object container simply has no members).

/// The member `key` of `obj`, or nullptr when `obj` is not an object or has no such member.
const Json* member(const Json& obj, std::string_view key);

std::string readString(const Json& obj, std::string_view key, std::string fallback = {});
/// Accepts integers as well as floating-point numbers.
double readDouble(const Json& obj, std::string_view key, double fallback = 0);
/// Accepts floating-point numbers that are whole and within range; anything fractional falls back.
std::int64_t readInt(const Json& obj, std::string_view key, std::int64_t fallback = 0);
bool readBool(const Json& obj, std::string_view key, bool fallback = false);

/// Identifiers travel as their 36-character text (either case is read).
Uuid readUuid(const Json& obj, std::string_view key, Uuid fallback = {});
/// Dates travel as a number of seconds since 2001-01-01 00:00:00 UTC.
Date readDate(const Json& obj, std::string_view key, Date fallback = {});
/// Byte data travels as strict base64 text.
Bytes readBytes(const Json& obj, std::string_view key, Bytes fallback = {});

std::optional<std::string> readOptionalString(const Json& obj, std::string_view key);
std::optional<double> readOptionalDouble(const Json& obj, std::string_view key);
std::optional<std::int64_t> readOptionalInt(const Json& obj, std::string_view key);
std::optional<bool> readOptionalBool(const Json& obj, std::string_view key);
std::optional<Uuid> readOptionalUuid(const Json& obj, std::string_view key);
std::optional<Date> readOptionalDate(const Json& obj, std::string_view key);
std::optional<Bytes> readOptionalBytes(const Json& obj, std::string_view key);

// Value converters shared by the lenient and the strict readers (and handy for list elements).
std::optional<std::string> asString(const Json& value);
std::optional<double> asDouble(const Json& value);
std::optional<std::int64_t> asInt(const Json& value);
/// The unsigned twin of `asInt`: whole and within 0 … 2^64 − 1.
std::optional<std::uint64_t> asUnsigned(const Json& value);
std::optional<bool> asBool(const Json& value);
std::optional<Uuid> asUuid(const Json& value);
std::optional<Date> asDate(const Json& value);
std::optional<Bytes> asBytes(const Json& value);

// Strict readers, for the fields that make an element what it is: absent or unreadable is an error
// naming the member.
std::expected<std::string, JsonError> requireString(const Json& obj, std::string_view key);
std::expected<double, JsonError> requireDouble(const Json& obj, std::string_view key);
std::expected<std::int64_t, JsonError> requireInt(const Json& obj, std::string_view key);
std::expected<bool, JsonError> requireBool(const Json& obj, std::string_view key);
std::expected<Uuid, JsonError> requireUuid(const Json& obj, std::string_view key);
std::expected<Date, JsonError> requireDate(const Json& obj, std::string_view key);
std::expected<Bytes, JsonError> requireBytes(const Json& obj, std::string_view key);

// Enumerations travel as their raw text. Each enum declares, beside its `toString`, the ADL hook
// `std::optional<E> fromString(std::string_view, E*)`.

template <typename E> std::optional<E> asEnum(const Json& value) {
    auto text = asString(value);
    if (!text) return std::nullopt;
    return fromString(std::string_view(*text), static_cast<E*>(nullptr));
}

template <typename E> E readEnum(const Json& obj, std::string_view key, E fallback) {
    const Json* value = member(obj, key);
    if (!value) return fallback;
    return asEnum<E>(*value).value_or(fallback);
}

template <typename E> std::optional<E> readOptionalEnum(const Json& obj, std::string_view key) {
    const Json* value = member(obj, key);
    return value ? asEnum<E>(*value) : std::nullopt;
}

template <typename E> std::expected<E, JsonError> requireEnum(const Json& obj, std::string_view key) {
    const Json* value = member(obj, key);
    if (!value) return std::unexpected(missingKey(key));
    if (auto e = asEnum<E>(*value)) return *e;
    return std::unexpected(wrongType(key, "a known case"));
}

/// An enumeration's raw text read loosely, as stored settings read theirs: text that names no case
/// gives `otherwise`; a value that is no text fails.
template <typename E> std::expected<E, JsonError> decodeEnumOr(const Json& value, E otherwise) {
    auto text = asString(value);
    if (!text) return std::unexpected(wrongType("", "a string"));
    return fromString(std::string_view(*text), static_cast<E*>(nullptr)).value_or(otherwise);
}

template <typename E> Json writeEnum(E value) {
    return Json(std::string(toString(value)));
}

/// An enumeration case with its own members, in its one-key form: `{"reconnecting": {"attempt": 2}}`.
template <typename E> struct CaseObject {
    E kind;
    std::string_view key; ///< the case's name, as written
    const Json* members;  ///< always an object
};

/// The one member of `value` whose key names a case (`fromKey` gives the case of a key, or none); other
/// keys are ignored. Anything but an object fails, as does a count of naming keys other than one (with
/// `invalidKeyCountMessage` as the detail) and a case whose value is not an object.
template <typename E, typename FromKey>
std::expected<CaseObject<E>, JsonError> readCaseObject(const Json& value, FromKey&& fromKey) {
    if (!value.is_object()) return std::unexpected(wrongType("", "an object"));
    std::optional<CaseObject<E>> found;
    int named = 0;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (std::optional<E> kind = fromKey(std::string_view(it.key()))) {
            ++named;
            found = CaseObject<E>{*kind, it.key(), &it.value()};
        }
    }
    if (named != 1) return std::unexpected(wrongType("", invalidKeyCountMessage));
    if (!found->members->is_object()) return std::unexpected(wrongType(found->key, "an object"));
    return *found;
}

/// The one-key form of a case: `members` (an object) under the case's name.
inline Json caseObject(std::string_view key, Json members) {
    Json object = Json::object();
    object[std::string(key)] = std::move(members);
    return object;
}

namespace detail {
template <typename R>
struct DecodeResult; // what a decode function returned: std::optional<T>, std::expected<T, E> or T

template <typename T> struct DecodeResult<std::optional<T>> {
    using Value = T;
    static std::optional<T> take(std::optional<T>&& r) { return std::move(r); }
};
template <typename T, typename E> struct DecodeResult<std::expected<T, E>> {
    using Value = T;
    static std::optional<T> take(std::expected<T, E>&& r) {
        if (!r) return std::nullopt;
        return std::optional<T>(std::move(*r));
    }
};

template <typename F>
using DecodedValue = typename DecodeResult<std::remove_cvref_t<std::invoke_result_t<F, const Json&>>>::Value;
} // namespace detail

/// The elements of the array `array` that `decode` can read, in order; unreadable ones are dropped,
/// anything but an array gives an empty list.
template <typename F> auto lossyArray(const Json& array, F&& decode) {
    using Result = std::remove_cvref_t<std::invoke_result_t<F, const Json&>>;
    std::vector<detail::DecodedValue<F>> out;
    if (!array.is_array()) return out;
    out.reserve(array.size());
    for (const Json& element : array) {
        if (auto decoded = detail::DecodeResult<Result>::take(decode(element)))
            out.push_back(std::move(*decoded));
    }
    return out;
}

// The written forms the readers above expect.
Json toJson(const Uuid& value);
Json toJson(Date value);
Json toJson(const Bytes& value);
/// Enumerations as their raw text, everything else as nlohmann converts it.
template <typename T> Json toJson(const T& value) {
    if constexpr (std::is_enum_v<T>)
        return writeEnum(value);
    else
        return Json(value);
}

/// Writes `value` under `key` only when it holds something: optional fields with no value are
/// left out of the document.
template <typename T> void setOptional(Json& obj, std::string_view key, const std::optional<T>& value) {
    if (value) obj[std::string(key)] = toJson(*value);
}

/// Parses a whole JSON text; never throws. Nesting deeper than `maxParseDepth` is refused so that
/// outside input cannot exhaust the stack of the recursive writer and walkers.
std::expected<Json, JsonError> parse(std::string_view text);
inline constexpr std::size_t maxParseDepth = 512;

/// Serialises `value` deterministically (equal values give equal bytes). NaN and infinities are
/// refused rather than written as null, as is text that is not UTF-8.
std::expected<std::string, JsonError> write(const Json& value, WriteOptions options = {});

} // namespace json
} // namespace divezuz
