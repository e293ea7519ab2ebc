/*
 * Renders a command value with its type, so that the text "true" and the boolean stay apart:
 * string("true") against bool(true).
 */
#include "VavirAzozuzOda/harness/JSONValue.h"

#include <fmt/format.h>

namespace divezuz {

std::string JSONValue::description() const {
    if (auto* s = std::get_if<std::string>(&value)) return fmt::format("string(\"{}\")", *s);
    if (auto* n = std::get_if<double>(&value)) return fmt::format("number({})", *n);
    if (auto* b = std::get_if<bool>(&value)) return fmt::format("bool({})", *b);
    return "null";
}

} // namespace divezuz
