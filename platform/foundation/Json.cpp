#include "platform/foundation/Json.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace divezuz {

std::string JsonError::message() const {
    switch (kind) {
    case Kind::syntax:
        return fmt::format("The data is not valid JSON (line {}, column {}: {}).", line, column, detail);
    case Kind::missingKey:
        return fmt::format("The value for \"{}\" is missing.", where);
    case Kind::wrongType:
        return fmt::format("The value for \"{}\" is not {}.", where, detail);
    case Kind::unknownCase:
        return fmt::format("The value \"{}\" for \"{}\" is not one this version knows.", detail, where);
    case Kind::nonFiniteNumber:
        return fmt::format("The number at \"{}\" is not finite and cannot be written as JSON.", where);
    case Kind::invalidText:
        return fmt::format("The text at \"{}\" is not valid UTF-8 and cannot be written as JSON.", where);
    }
    return "The JSON could not be processed.";
}

namespace json {

const Json* member(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<std::string> asString(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get_ref<const std::string&>();
}

std::optional<double> asDouble(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

std::optional<std::int64_t> asInt(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // 2^63 is exactly representable and already out of range; -2^63 is the lowest valid value.
        constexpr double limit = 9223372036854775808.0;
        if (!std::isfinite(d) || d != std::trunc(d) || d >= limit || d < -limit) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> asUnsigned(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        auto i = value.get<std::int64_t>();
        if (i < 0) return std::nullopt;
        return static_cast<std::uint64_t>(i);
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // 2^64 is the first double past the range.
        if (!std::isfinite(d) || d != std::trunc(d) || d < 0 || d >= 18446744073709551616.0)
            return std::nullopt;
        return static_cast<std::uint64_t>(d);
    }
    return std::nullopt;
}

std::optional<bool> asBool(const Json& value) {
    if (!value.is_boolean()) return std::nullopt;
    return value.get<bool>();
}

std::optional<Uuid> asUuid(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return Uuid::parse(value.get_ref<const std::string&>());
}

std::optional<Date> asDate(const Json& value) {
    if (auto seconds = asDouble(value)) return Date{*seconds};
    return std::nullopt;
}

std::optional<Bytes> asBytes(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return base64Decode(value.get_ref<const std::string&>());
}

Json toJson(const Uuid& value) {
    return value.uuidString();
}
Json toJson(Date value) {
    return value.timeIntervalSinceReferenceDate;
}
Json toJson(const Bytes& value) {
    return base64Encode(value);
}

namespace {
template <typename T, typename Convert>
std::optional<T> readWith(const Json& obj, std::string_view key, Convert convert) {
    const Json* value = member(obj, key);
    return value ? convert(*value) : std::nullopt;
}

template <typename T, typename Convert>
std::expected<T, JsonError> requireWith(const Json& obj, std::string_view key, std::string_view expected,
                                        Convert convert) {
    const Json* value = member(obj, key);
    if (!value) return std::unexpected(missingKey(key));
    if (auto v = convert(*value)) return std::move(*v);
    return std::unexpected(wrongType(key, expected));
}
} // namespace

std::string readString(const Json& obj, std::string_view key, std::string fallback) {
    return readWith<std::string>(obj, key, asString).value_or(std::move(fallback));
}
double readDouble(const Json& obj, std::string_view key, double fallback) {
    return readWith<double>(obj, key, asDouble).value_or(fallback);
}
std::int64_t readInt(const Json& obj, std::string_view key, std::int64_t fallback) {
    return readWith<std::int64_t>(obj, key, asInt).value_or(fallback);
}
bool readBool(const Json& obj, std::string_view key, bool fallback) {
    return readWith<bool>(obj, key, asBool).value_or(fallback);
}
Uuid readUuid(const Json& obj, std::string_view key, Uuid fallback) {
    return readWith<Uuid>(obj, key, asUuid).value_or(fallback);
}
Date readDate(const Json& obj, std::string_view key, Date fallback) {
    return readWith<Date>(obj, key, asDate).value_or(fallback);
}
Bytes readBytes(const Json& obj, std::string_view key, Bytes fallback) {
    return readWith<Bytes>(obj, key, asBytes).value_or(std::move(fallback));
}

std::optional<std::string> readOptionalString(const Json& obj, std::string_view key) {
    return readWith<std::string>(obj, key, asString);
}
std::optional<double> readOptionalDouble(const Json& obj, std::string_view key) {
    return readWith<double>(obj, key, asDouble);
}
std::optional<std::int64_t> readOptionalInt(const Json& obj, std::string_view key) {
    return readWith<std::int64_t>(obj, key, asInt);
}
std::optional<bool> readOptionalBool(const Json& obj, std::string_view key) {
    return readWith<bool>(obj, key, asBool);
}
std::optional<Uuid> readOptionalUuid(const Json& obj, std::string_view key) {
    return readWith<Uuid>(obj, key, asUuid);
}
std::optional<Date> readOptionalDate(const Json& obj, std::string_view key) {
    return readWith<Date>(obj, key, asDate);
}
std::optional<Bytes> readOptionalBytes(const Json& obj, std::string_view key) {
    return readWith<Bytes>(obj, key, asBytes);
}

std::expected<std::string, JsonError> requireString(const Json& obj, std::string_view key) {
    return requireWith<std::string>(obj, key, "a string", asString);
}
std::expected<double, JsonError> requireDouble(const Json& obj, std::string_view key) {
    return requireWith<double>(obj, key, "a number", asDouble);
}
std::expected<std::int64_t, JsonError> requireInt(const Json& obj, std::string_view key) {
    return requireWith<std::int64_t>(obj, key, "a whole number", asInt);
}
std::expected<bool, JsonError> requireBool(const Json& obj, std::string_view key) {
    return requireWith<bool>(obj, key, "a boolean", asBool);
}
std::expected<Uuid, JsonError> requireUuid(const Json& obj, std::string_view key) {
    return requireWith<Uuid>(obj, key, "an identifier", asUuid);
}
std::expected<Date, JsonError> requireDate(const Json& obj, std::string_view key) {
    return requireWith<Date>(obj, key, "a date", asDate);
}
std::expected<Bytes, JsonError> requireBytes(const Json& obj, std::string_view key) {
    return requireWith<Bytes>(obj, key, "base64 data", asBytes);
}

JsonError missingKey(std::string_view key) {
    return JsonError{.kind = JsonError::Kind::missingKey, .where = std::string(key), .detail = {}};
}

JsonError wrongType(std::string_view key, std::string_view expected) {
    return JsonError{
        .kind = JsonError::Kind::wrongType, .where = std::string(key), .detail = std::string(expected)};
}

JsonError unknownCase(std::string_view key, std::string_view text) {
    return JsonError{
        .kind = JsonError::Kind::unknownCase, .where = std::string(key), .detail = std::string(text)};
}

JsonError nestedError(std::string_view step, JsonError inner) {
    std::string path(step);
    if (!inner.where.empty()) {
        if (inner.where.front() != '[') path += '.';
        path += inner.where;
    }
    inner.where = std::move(path);
    return inner;
}

// ---- parsing

namespace {
struct TooDeep {};

JsonError syntaxError(std::string_view text, std::size_t byteOffset, std::string detail) {
    JsonError error{.kind = JsonError::Kind::syntax, .where = {}, .detail = std::move(detail)};
    std::size_t end = std::min(byteOffset, text.size());
    error.line = 1;
    error.column = 1;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++error.line;
            error.column = 1;
        } else {
            ++error.column;
        }
    }
    return error;
}

// nlohmann's what() starts with "[json.exception.parse_error.101] parse error at line 1, column 2: ";
// the position is reported separately, so keep only the explanation.
std::string parserExplanation(const char* what) {
    std::string_view text(what);
    auto colon = text.find(": ");
    if (colon != std::string_view::npos) text.remove_prefix(colon + 2);
    return std::string(text);
}
} // namespace

std::expected<Json, JsonError> parse(std::string_view text) {
    Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            static_cast<std::size_t>(depth) >= maxParseDepth)
            throw TooDeep{};
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), limitDepth, /*allow_exceptions=*/true,
                           /*ignore_comments=*/false);
    } catch (const Json::parse_error& e) {
        // `byte` counts from 1 and points at the character that could not be read.
        return std::unexpected(syntaxError(text, e.byte > 0 ? e.byte - 1 : 0, parserExplanation(e.what())));
    } catch (const TooDeep&) {
        return std::unexpected(
            JsonError{.kind = JsonError::Kind::syntax,
                      .where = {},
                      .detail = fmt::format("nesting deeper than {} levels", maxParseDepth),
                      .line = 0,
                      .column = 0});
    } catch (const std::exception& e) {
        return std::unexpected(syntaxError(text, text.size(), e.what()));
    }
}

// ---- writing

namespace {
std::string escapePointerToken(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

bool isValidUtf8(const std::string& text) {
    try {
        (void)Json(text).dump(-1, ' ', false, Json::error_handler_t::strict);
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

// Finds the first value (or member name) that `isBad` rejects; `path` becomes its JSON pointer.
template <typename Bad> bool findBad(const Json& value, std::string& path, const Bad& isBad) {
    if (isBad(value)) return true;
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            auto mark = path.size();
            path += '/';
            path += escapePointerToken(it.key());
            if (isBad(Json(it.key())) || findBad(it.value(), path, isBad)) return true;
            path.resize(mark);
        }
    } else if (value.is_array()) {
        for (std::size_t index = 0; index < value.size(); ++index) {
            auto mark = path.size();
            path += fmt::format("/{}", index);
            if (findBad(value[index], path, isBad)) return true;
            path.resize(mark);
        }
    }
    return false;
}

// The common case has no bad number: check without building paths, which made writing large
// documents several times slower.
bool containsNonFinite(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_float:
        return !std::isfinite(value.get<double>());
    case Json::value_t::object:
    case Json::value_t::array:
        for (const auto& element : value)
            if (containsNonFinite(element)) return true;
        return false;
    default:
        return false;
    }
}

// nlohmann never escapes "/"; do it afterwards, only inside string literals. Within a literal a
// backslash always starts a two-character escape ("\uXXXX" continues with plain hex digits), so
// skipping the character after each backslash is enough to track where literals end.
std::string escapeSlashesInStrings(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!inString) {
            if (c == '"') inString = true;
            out += c;
            continue;
        }
        if (c == '\\' && i + 1 < text.size()) {
            out += c;
            out += text[++i];
        } else if (c == '"') {
            inString = false;
            out += c;
        } else if (c == '/') {
            out += "\\/";
        } else {
            out += c;
        }
    }
    return out;
}
} // namespace

std::expected<std::string, JsonError> write(const Json& value, WriteOptions options) {
    // The serialiser would write non-finite numbers as null, which reads back as a different value.
    std::string path;
    auto nonFinite = [](const Json& v) { return v.is_number_float() && !std::isfinite(v.get<double>()); };
    if (containsNonFinite(value) && findBad(value, path, nonFinite))
        return std::unexpected(JsonError{
            .kind = JsonError::Kind::nonFiniteNumber, .where = path.empty() ? "/" : path, .detail = {}});
    std::string text;
    try {
        text =
            value.dump(options.pretty ? 2 : -1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::strict);
    } catch (const Json::type_error& e) {
        // Rare and already failing: a second walk finds which string is to blame.
        path.clear();
        findBad(value, path,
                [](const Json& v) { return v.is_string() && !isValidUtf8(v.get_ref<const std::string&>()); });
        return std::unexpected(JsonError{.kind = JsonError::Kind::invalidText,
                                         .where = path.empty() ? "/" : path,
                                         .detail = parserExplanation(e.what())});
    }
    if (options.escapeSlashes) text = escapeSlashesInStrings(text);
    return text;
}

} // namespace json
} // namespace divezuz
