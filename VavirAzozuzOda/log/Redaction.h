#pragma once
/// The process-wide set of secrets (stream keys, tokens) that every log line and export is masked against.

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace divezuz {

class Redaction {
public:
    Redaction() = delete;

    /// Adds the value, trimmed, to the secret set, and its part before a "?" when that stands on its own.
    /// Values shorter than four characters after trimming are ignored: masking them would garble text.
    static void registerSecret(std::string_view value);
    static void unregisterAll();

    /// The text with every registered secret replaced by its mask, longest secrets first.
    static std::string redact(std::string_view text);

    /// Every string inside `value` (keys stay as they are) redacted, before the value is serialised: a
    /// secret holding "/", a quote or a backslash is then found as typed, not in its escaped form.
    static void redactStrings(nlohmann::json& value);

    /// True when `text` still holds a registered secret as typed, escaped for JSON (slashes escaped or
    /// not), or percent-encoded (either hex case): the last check before something leaves the process.
    static bool revealsSecret(std::string_view text);

    /// "••••" for secrets under five characters, else eight bullets and the secret's last four characters.
    static std::string mask(std::string_view secret);
};

} // namespace divezuz
