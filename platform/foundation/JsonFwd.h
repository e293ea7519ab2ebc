#pragma once
/// The JSON value type and its error without the JSON library: all a header that only declares or
/// passes JSON values needs. The library itself comes with Json.h, in the files that build or read
/// values.

#include "platform/foundation/JsonError.h"

#include <nlohmann/json_fwd.hpp>

namespace divezuz {

using Json = nlohmann::json;

namespace json {
/// How `json::write` lays a value out.
struct WriteOptions {
    /// Two-space indentation, one member per line. Keys are always sorted.
    bool pretty = true;
    /// Writes "/" inside strings as "\/".
    bool escapeSlashes = false;
};
} // namespace json

} // namespace divezuz
