/*
 * Turns untyped JSON into checked C++ values for the message decoders. Each reader looks up one
 * member and returns none both when it is missing and when it has the wrong type, so a caller
 * can't tell these apart. Decoders of one-key messages start from parseObject, pass the result to
 * readCaseObject to learn the case, and then apply the readers to the object it points at.
 */
#include "VavirAzozuzOda/companion/ReveradoJson.h"

#include <cmath>
#include <limits>

namespace divezuz::Reverado::wire {

std::optional<std::int64_t> readInteger(const Json& object, std::string_view key, std::int64_t min,
                                        std::int64_t max) {
    const Json* v = json::member(object, key);
    if (!v) return std::nullopt;
    // Unsigned values come first because they may exceed the signed range: the first test refuses
    // 2^63 and above, so the casts after it keep the value.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max()) || std::int64_t(u) > max)
            return std::nullopt;
        return std::int64_t(u) >= min ? std::optional<std::int64_t>(std::int64_t(u)) : std::nullopt;
    }
    if (v->is_number_integer()) {
        const auto i = v->get<std::int64_t>();
        if (i < min || i > max) return std::nullopt;
        return i;
    }
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // 3.0 passes and is returned as 3, while 3.5 is refused instead of being rounded.
        if (!std::isfinite(d) || std::trunc(d) != d || d < double(min) || d > double(max))
            return std::nullopt;
        return std::int64_t(d);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> readUnsigned64(const Json& object, std::string_view key) {
    const Json* v = json::member(object, key);
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer()) {
        const auto i = v->get<std::int64_t>();
        // Converted as it stands, -1 would turn into 2^64 - 1.
        if (i < 0) return std::nullopt;
        return std::uint64_t(i);
    }
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // 2^64 is the first double past the range.
        if (!std::isfinite(d) || std::trunc(d) != d || d < 0 || d >= 18446744073709551616.0)
            return std::nullopt;
        return std::uint64_t(d);
    }
    return std::nullopt;
}

std::optional<double> readNumber(const Json& object, std::string_view key) {
    const Json* v = json::member(object, key);
    // Whole numbers are accepted too, so 2 reads as 2.0. No range is applied here; that is left to
    // the caller.
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<bool> readBoolean(const Json& object, std::string_view key) {
    const Json* v = json::member(object, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<std::string> readText(const Json& object, std::string_view key) {
    const Json* v = json::member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// The returned pointer refers into `message`, which must outlive the result and stay unchanged
// while it is used.
std::expected<CaseObject, std::string> readCaseObject(const Json& message,
                                                      std::span<const std::string_view> names) {
    if (!message.is_object()) return std::unexpected(std::string(invalidKeyCount));
    std::optional<CaseObject> found;
    for (auto it = message.begin(); it != message.end(); ++it) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (it.key() != names[i]) continue;
            // The scan goes on after the first match only to catch a second one: with "ping" and
            // "hello" both in `names`, an object holding both is refused, while "ping" beside an
            // unlisted key still reads as ping.
            if (found) return std::unexpected(std::string(invalidKeyCount));
            found = CaseObject{i, &it.value()};
        }
    }
    if (!found) return std::unexpected(std::string(invalidKeyCount));
    // A known case with a non-object value gets its own text, naming the case, so reports can tell
    // it from a wrong key count.
    if (!found->value->is_object())
        return std::unexpected("Expected to decode a keyed container for " +
                               std::string(names[found->index]) + ".");
    return *found;
}

std::optional<Json> parseObject(std::span<const std::uint8_t> text) {
    auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return std::move(*parsed);
}

std::optional<Bytes> writeCompact(const Json& message) {
    auto text = json::write(message, json::WriteOptions{.pretty = false, .escapeSlashes = true});
    if (!text) return std::nullopt;
    return Bytes(text->begin(), text->end());
}

} // namespace divezuz::Reverado::wire
