/*
 * Keeps one process-wide set of secrets and swaps them for bullet masks in text and JSON values.
 * Registration trims and measures a value, and redaction and the final check each search a copy of
 * the set taken under its lock, so long searches hold up no other thread. Masking looks for
 * secrets as typed, while the final check also tries their JSON and URL spellings. A secret has to
 * be registered before text holding it passes through, because text already returned is not
 * revisited.
 */
#include "VavirAzozuzOda/log/Redaction.h"

#include "platform/text/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace divezuz {

namespace {

constexpr std::string_view shortMask = "\u2022\u2022\u2022\u2022";
constexpr std::string_view longMaskPrefix = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
// Counted in characters, not bytes. A secret of exactly four is accepted, but `mask` then shows no
// tail, since its last four characters would be the whole secret.
constexpr std::size_t minimumSecretLength = 4;

/// Secrets with their character counts, counted once when registered rather than on every log line.
struct SecretSet {
    std::mutex lock;
    std::unordered_map<std::string, std::size_t> secrets;

    void insert(std::string_view secret, std::size_t characters) {
        std::lock_guard guard(lock);
        // Registering the same text again leaves the existing entry as it is.
        secrets.try_emplace(std::string(secret), characters);
    }

    // Returns a copy so callers can loop without the lock; a secret added meanwhile is first seen
    // by the next call.
    std::vector<std::pair<std::string, std::size_t>> snapshot() {
        std::lock_guard guard(lock);
        return {secrets.begin(), secrets.end()};
    }
};

SecretSet& secretSet() {
    static SecretSet set;
    return set;
}

std::string_view firstPieceBeforeQuestionMark(std::string_view value) {
    std::size_t start = 0;
    while (start < value.size() && value[start] == '?')
        ++start;
    const auto end = value.find('?', start);
    return value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

void replaceAll(std::string& text, std::string_view secret, std::string_view replacement) {
    // The search resumes behind the inserted mask. Otherwise a secret made of four bullets, whose
    // mask is the same four bullets, would be found forever. The secret must not be empty, which
    // the minimum length ensures.
    for (auto at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + replacement.size()))
        text.replace(at, secret.size(), replacement);
}

/// The forms a secret takes once it is written into JSON or a URL.
std::vector<std::string> encodedForms(const std::string& secret) {
    std::vector<std::string> forms{secret};
    // With the `replace` handler, invalid UTF-8 in a secret is substituted instead of making
    // `dump` throw.
    std::string escaped = nlohmann::json(secret).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Cuts off the quotes that `dump` puts around a string, as the secret may sit in the middle of
    // a longer one.
    escaped = escaped.substr(1, escaped.size() - 2);
    forms.push_back(escaped);
    // The library leaves "/" alone but other JSON writers escape it, so "a/b" is also tried as
    // "a\/b".
    std::string slashes;
    for (char c : escaped) {
        if (c == '/') slashes += '\\';
        slashes += c;
    }
    forms.push_back(slashes);
    for (const char* digits : {"0123456789ABCDEF", "0123456789abcdef"}) {
        std::string percent;
        // The byte has to be unsigned: a negative value would be invalid for `isalnum` and would
        // index `digits` out of range. A "/" is 0x2F, so it becomes "%2F" or "%2f".
        for (unsigned char c : secret) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                percent += static_cast<char>(c);
            } else {
                percent += '%';
                percent += digits[c >> 4];
                percent += digits[c & 15];
            }
        }
        forms.push_back(std::move(percent));
    }
    return forms;
}

} // namespace

void Redaction::redactStrings(nlohmann::json& value) {
    if (value.is_string()) {
        value = redact(value.get_ref<const std::string&>());
    } else if (value.is_structured()) {
        // Iterating an object visits its values, which is why keys stay untouched; numbers,
        // booleans and null match neither branch.
        for (auto& element : value)
            redactStrings(element);
    }
}

// Builds all encoded forms of every secret on each call until one matches, so it costs far more
// than `redact`.
bool Redaction::revealsSecret(std::string_view text) {
    for (const auto& [secret, characters] : secretSet().snapshot())
        for (const auto& form : encodedForms(secret))
            if (text.find(form) != std::string_view::npos) return true;
    return false;
}

void Redaction::registerSecret(std::string_view value) {
    const auto trimmed = trimWhitespaceAndNewlines(value);
    const auto characters = characterCount(trimmed);
    if (characters < minimumSecretLength) return;
    secretSet().insert(trimmed, characters);

    // A key carrying a query string is also masked where its leading part stands alone.
    const auto piece = firstPieceBeforeQuestionMark(trimmed);
    // Equal sizes mean there was no question mark and the piece is the secret just added.
    // "abcdef?x=1" goes on to register "abcdef" too.
    if (piece.empty() || piece.size() == trimmed.size()) return;
    const auto pieceCharacters = characterCount(piece);
    if (pieceCharacters >= minimumSecretLength) secretSet().insert(piece, pieceCharacters);
}

// Takes the lock itself because it works on the map directly; text redacted afterwards passes
// unchanged until secrets are registered again.
void Redaction::unregisterAll() {
    auto& set = secretSet();
    std::lock_guard guard(set.lock);
    set.secrets = {};
}

std::string Redaction::redact(std::string_view text) {
    auto secrets = secretSet().snapshot();
    std::string result(text);
    if (secrets.empty()) return result;
    // Longest first, so a secret containing a shorter one is masked whole before the shorter one splits it.
    std::sort(secrets.begin(), secrets.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [secret, characters] : secrets)
        if (result.find(secret) != std::string::npos) replaceAll(result, secret, mask(secret));
    return result;
}

// "abcdefgh" becomes eight bullets and "efgh". The number of bullets is fixed, so the mask doesn't
// tell how long the secret was.
std::string Redaction::mask(std::string_view secret) {
    if (characterCount(secret) < 5) return std::string(shortMask);
    std::string masked(longMaskPrefix);
    masked += lastCharacters(secret, 4);
    return masked;
}

} // namespace divezuz
