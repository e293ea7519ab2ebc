#pragma once
/// One field list per JSON form, serving both directions: a `fields(io, value)` function names each
/// member once, `json::writeFields` runs it with a writer and `json::readFields` with a reader, so
/// what is written and what is read cannot drift apart.
///
/// A field list is a generic lambda, `[](auto& io, auto& value) { io.field("name", value.name); }`,
/// called with a `FieldWriter` and a const value or with a `FieldReader` and a value to fill. Members
/// map by their type: text, booleans, numbers (integers must fit the member), identifiers, dates,
/// bytes, enumerations (their raw text), `Json` as it is, and `std::optional`, `std::vector` and
/// `std::map` (keyed by text or an enumeration) of those. A third argument says how to map anything
/// else: a decode function (`decodeT`, returning `std::expected` or `std::optional`) for a type with
/// its own `toJson`, the field list of a nested record, or `json::Custom{decode, encode}`. Absent
/// optionals are not written.
///
/// Only `<Area>Json.cpp` files include this: it brings the whole JSON library with it.

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonDamage.h"

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace divezuz::json {

/// How a reader treats a member that is missing or cannot be read.
enum class Reading {
    /// The member keeps the value it had (its default) and reading goes on; only `required` fields
    /// fail. A list keeps the elements that read; a map is read whole or not at all.
    lenient,
    /// Every field must read, and every element of its lists; an optional member may be absent or
    /// null, but not unreadable.
    strict,
};

class FieldReader;
class FieldWriter;

/// The codec of a member whose form is neither its type's own nor a field list: both directions
/// given, `decode` returning `std::expected` or `std::optional`, `encode` the JSON value.
template <class Decode, class Encode> struct Custom {
    Decode decode;
    Encode encode;
};
template <class Decode, class Encode> Custom(Decode, Encode) -> Custom<Decode, Encode>;

/// True for the reader: field lists use it for what only one direction does.
template <class IO> inline constexpr bool isReader = std::is_same_v<std::remove_cvref_t<IO>, FieldReader>;

namespace detail {

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsCustom : std::false_type {};
template <class D, class E> struct IsCustom<Custom<D, E>> : std::true_type {};
template <class T> struct IsMap : std::false_type {};
template <class K, class V, class C, class A> struct IsMap<std::map<K, V, C, A>> : std::true_type {};

template <class T>
inline constexpr bool isScalar =
    std::is_same_v<T, std::string> || std::is_arithmetic_v<T> || std::is_enum_v<T> ||
    std::is_same_v<T, Uuid> || std::is_same_v<T, Date> || std::is_same_v<T, Bytes> || std::is_same_v<T, Json>;

/// A codec called with a JSON value decodes it; a `Custom` one maps both ways; any other codec is a
/// field list.
template <class Codec> inline constexpr bool isCustom = IsCustom<std::remove_cv_t<Codec>>::value;
template <class Codec> inline constexpr bool isDecoder = std::is_invocable_v<Codec&, const Json&>;
template <class Codec> inline constexpr bool isFieldList = !isCustom<Codec> && !isDecoder<Codec>;

template <class Codec, class T> constexpr bool decodes() {
    if constexpr (isCustom<Codec>)
        return std::is_same_v<DecodedValue<decltype(std::declval<Codec&>().decode)&>, T>;
    else if constexpr (isDecoder<Codec>)
        return std::is_same_v<DecodedValue<Codec&>, T>;
    else
        return false;
}

template <class Codec> auto& decoderOf(Codec& codec) {
    if constexpr (isCustom<Codec>)
        return codec.decode;
    else
        return codec;
}

template <class T> std::expected<T, JsonError> readScalar(const Json& value) {
    if constexpr (std::is_same_v<T, Json>) {
        return value;
    } else if constexpr (std::is_enum_v<T>) {
        auto text = asString(value);
        if (!text) return std::unexpected(wrongType("", "a string"));
        if (auto e = fromString(std::string_view(*text), static_cast<T*>(nullptr))) return *e;
        return std::unexpected(unknownCase("", *text));
    } else if constexpr (std::is_same_v<T, bool>) {
        if (auto b = asBool(value)) return *b;
        return std::unexpected(wrongType("", "a boolean"));
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        auto u = asUnsigned(value);
        if (u && std::in_range<T>(*u)) return static_cast<T>(*u);
        return std::unexpected(wrongType("", "an integer"));
    } else if constexpr (std::is_integral_v<T>) {
        auto i = asInt(value);
        if (i && std::in_range<T>(*i)) return static_cast<T>(*i);
        return std::unexpected(wrongType("", "an integer"));
    } else if constexpr (std::is_floating_point_v<T>) {
        if (auto d = asDouble(value)) return static_cast<T>(*d);
        return std::unexpected(wrongType("", "a number"));
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (auto s = asString(value)) return std::move(*s);
        return std::unexpected(wrongType("", "a string"));
    } else if constexpr (std::is_same_v<T, Uuid>) {
        if (auto u = asUuid(value)) return *u;
        return std::unexpected(wrongType("", "an identifier"));
    } else if constexpr (std::is_same_v<T, Date>) {
        if (auto d = asDate(value)) return *d;
        return std::unexpected(wrongType("", "a date"));
    } else {
        static_assert(std::is_same_v<T, Bytes>);
        if (auto b = asBytes(value)) return std::move(*b);
        return std::unexpected(wrongType("", "base64 data"));
    }
}

template <class T> Json writeScalar(const T& value) {
    if constexpr (std::is_enum_v<T>)
        return writeEnum(value);
    else if constexpr (std::is_same_v<T, Uuid> || std::is_same_v<T, Date> || std::is_same_v<T, Bytes>)
        return json::toJson(value);
    else
        return Json(value);
}

template <class T, class R> std::expected<T, JsonError> fromDecoded(R&& result) {
    if constexpr (IsOptional<std::remove_cvref_t<R>>::value) {
        if (!result) return std::unexpected(wrongType("", "a readable value"));
        return std::move(*result);
    } else {
        if (!result) return std::unexpected(std::move(result.error()));
        return std::move(*result);
    }
}

template <class K> std::expected<K, JsonError> readKey(const std::string& key) {
    if constexpr (std::is_same_v<K, std::string>) {
        return key;
    } else {
        static_assert(std::is_enum_v<K>, "map keys are text or an enumeration");
        if (auto k = fromString(std::string_view(key), static_cast<K*>(nullptr))) return *k;
        return std::unexpected(unknownCase("", key));
    }
}

template <class K> std::string writeKey(const K& key) {
    if constexpr (std::is_same_v<K, std::string>)
        return key;
    else
        return std::string(toString(key));
}

template <class T, class... Codec>
std::expected<T, JsonError> decodeValue(const Json&, Reading, bool, Codec&...);
template <class T, class... Codec> Json encodeValue(const T&, Codec&...);

} // namespace detail

/// Runs `fields` with a reader over `value`, filling `into` (which holds the defaults). Anything but
/// an object fails.
template <class T, class Fields>
std::expected<T, JsonError> readFields(const Json& value, Fields&& fields, Reading reading, T into = T{});

/// The object `fields` writes for `value`.
template <class T, class Fields> Json writeFields(const T& value, Fields&& fields);

/// Reads the members a field list names out of one JSON object; the first failure stops it.
class FieldReader {
public:
    FieldReader(const Json& object, Reading reading) : object_(object), reading_(reading) {}

    /// Read as the reading asks: skipped when missing or unreadable under `lenient`.
    template <class T, class... Codec> void field(std::string_view key, T& member, Codec&&... codec) {
        read(key, member, reading_ == Reading::strict, codec...);
    }
    /// Always read strictly: a member that is missing (unless optional) or unreadable fails the value.
    template <class T, class... Codec> void required(std::string_view key, T& member, Codec&&... codec) {
        read(key, member, true, codec...);
    }
    /// Fails the value with an error of the field list's own checks, unless one came first.
    void fail(JsonError error) {
        if (!error_) error_ = std::move(error);
    }
    bool failed() const { return error_.has_value(); }
    const std::optional<JsonError>& error() const { return error_; }

private:
    template <class T, class... Codec>
    void read(std::string_view key, T& member, bool strict, Codec&... codec) {
        static_assert(sizeof...(Codec) <= 1, "one codec per field");
        if (error_) return;
        const Json* value = json::member(object_, key);
        if (!value) {
            if (strict && !detail::IsOptional<T>::value) error_ = missingKey(key);
            return;
        }
        DamageRecord::Within within(key);
        auto decoded = detail::decodeValue<T>(*value, reading_, strict, codec...);
        if (decoded)
            member = std::move(*decoded);
        else if (strict)
            error_ = nestedError(key, std::move(decoded.error()));
        else if (!(detail::IsOptional<T>::value && value->is_null())) // null is how absent may be written
            DamageRecord::note();
    }

    const Json& object_;
    Reading reading_;
    std::optional<JsonError> error_;
};

/// Writes the members a field list names into one JSON object.
class FieldWriter {
public:
    template <class T, class... Codec> void field(std::string_view key, const T& member, Codec&&... codec) {
        static_assert(sizeof...(Codec) <= 1, "one codec per field");
        if constexpr (detail::IsOptional<T>::value) {
            if (!member) return;
        }
        object_[std::string(key)] = detail::encodeValue(member, codec...);
    }
    template <class T, class... Codec>
    void required(std::string_view key, const T& member, Codec&&... codec) {
        field(key, member, codec...);
    }

    Json take() { return std::move(object_); }

private:
    Json object_ = Json::object();
};

namespace detail {

template <class T, class... Codec>
std::expected<T, JsonError> decodeValue(const Json& value, Reading reading, bool strict, Codec&... codec) {
    if constexpr ((decodes<Codec, T>() || ...)) {
        return fromDecoded<T>((decoderOf(codec)(value), ...));
    } else if constexpr (IsOptional<T>::value) {
        auto inner = decodeValue<typename T::value_type>(value, reading, strict, codec...);
        if (!inner) return std::unexpected(std::move(inner.error()));
        return T(std::move(*inner));
    } else if constexpr (std::is_same_v<T, Bytes>) {
        return readScalar<T>(value); // base64 text, not a list of numbers
    } else if constexpr (IsVector<T>::value) {
        if (!value.is_array()) return std::unexpected(wrongType("", "an array"));
        T list;
        list.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            const std::string step = "[" + std::to_string(i) + "]";
            DamageRecord::Within within(step);
            auto element = decodeValue<typename T::value_type>(value[i], reading, strict, codec...);
            if (element)
                list.push_back(std::move(*element));
            else if (strict)
                return std::unexpected(nestedError(step, std::move(element.error())));
            else
                DamageRecord::note();
        }
        return list;
    } else if constexpr (IsMap<T>::value) {
        if (!value.is_object()) return std::unexpected(wrongType("", "an object"));
        T map;
        for (auto it = value.begin(); it != value.end(); ++it) {
            auto key = readKey<typename T::key_type>(it.key());
            if (!key) return std::unexpected(std::move(key.error()));
            auto element = decodeValue<typename T::mapped_type>(it.value(), reading, strict, codec...);
            if (!element) return std::unexpected(nestedError(it.key(), std::move(element.error())));
            map.emplace(std::move(*key), std::move(*element));
        }
        return map;
    } else if constexpr (sizeof...(Codec) == 1 && (isFieldList<Codec> && ...)) {
        return readFields<T>(value, codec..., reading);
    } else {
        static_assert(isScalar<T> && sizeof...(Codec) == 0,
                      "give the decode function or field list of this type");
        return readScalar<T>(value);
    }
}

template <class T, class... Codec> Json encodeValue(const T& value, Codec&... codec) {
    if constexpr ((decodes<Codec, T>() || ...) && (isCustom<Codec> || ...)) {
        return (codec.encode(value), ...);
    } else if constexpr (IsOptional<T>::value) {
        return value ? encodeValue(*value, codec...) : Json();
    } else if constexpr (std::is_same_v<T, Bytes>) {
        return writeScalar(value);
    } else if constexpr (IsVector<T>::value) {
        Json array = Json::array();
        for (const auto& element : value)
            array.push_back(encodeValue(element, codec...));
        return array;
    } else if constexpr (IsMap<T>::value) {
        Json object = Json::object();
        for (const auto& [key, element] : value)
            object[writeKey(key)] = encodeValue(element, codec...);
        return object;
    } else if constexpr (sizeof...(Codec) == 1 && (isFieldList<Codec> && ...)) {
        return writeFields(value, codec...);
    } else if constexpr (isScalar<T>) {
        return writeScalar(value);
    } else {
        return toJson(value); // the type's own form, found beside the type
    }
}

} // namespace detail

/// A codec for a list read all or nothing, also under lenient reading: one element that does not read
/// makes the whole list unreadable, so that the member keeps its default. `codec` maps the elements.
template <class T, class... Codec> auto wholeList(Codec... codec) {
    return [=](const Json& value) -> std::expected<std::vector<T>, JsonError> {
        return detail::decodeValue<std::vector<T>>(value, Reading::strict, true, codec...);
    };
}

template <class T, class Fields>
std::expected<T, JsonError> readFields(const Json& value, Fields&& fields, Reading reading, T into) {
    if (!value.is_object()) return std::unexpected(wrongType("", "an object"));
    FieldReader reader(value, reading);
    fields(reader, into);
    if (reader.error()) return std::unexpected(*reader.error());
    return into;
}

template <class T, class Fields> Json writeFields(const T& value, Fields&& fields) {
    FieldWriter writer;
    fields(writer, value);
    return writer.take();
}

} // namespace divezuz::json
