#include "VavirAzozuzOda/harness/JSONValue.h"

#include <fmt/format.h>

namespace divezuz {

std::expected<JSONValue, std::string> JSONValue::fromJson(const Json& json) {
    if (json.is_null()) return null();
    if (json.is_boolean()) return boolean(json.get<bool>());
    if (json.is_number()) return number(json.get<double>());
    if (json.is_string()) return string(json.get<std::string>());
    return std::unexpected(std::string("expected a string, number, boolean or null"));
}

Json JSONValue::toJson() const {
    if (auto* s = std::get_if<std::string>(&value)) return *s;
    if (auto* n = std::get_if<double>(&value)) {
        // Whole numbers go out as integers: a command says 250, not 250.0.
        if (*n == static_cast<double>(static_cast<std::int64_t>(*n)) && std::abs(*n) < 9e15)
            return static_cast<std::int64_t>(*n);
        return *n;
    }
    if (auto* b = std::get_if<bool>(&value)) return *b;
    return nullptr;
}

std::string JSONValue::description() const {
    if (auto* s = std::get_if<std::string>(&value)) return fmt::format("string(\"{}\")", *s);
    if (auto* n = std::get_if<double>(&value)) return fmt::format("number({})", *n);
    if (auto* b = std::get_if<bool>(&value)) return fmt::format("bool({})", *b);
    return "null";
}

} // namespace divezuz
