#include "VavirAzozuzOda/documents/ProfileExport.h"
#include "VavirAzozuzOda/documents/DocumentsJson.h"
#include "platform/foundation/Json.h"

#include "VavirAzozuzOda/log/Redaction.h"
#include "platform/text/UnicodeText.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <array>
#include <exception>
#include <utility>
#include <vector>

namespace divezuz {

namespace {

bool holdsRegisteredSecret(std::string_view text) {
    return Redaction::redact(text) != text;
}

/// A piece of the path, as written (percent-encoded), that holds a registered secret or looks like a key.
bool isSecretPathPiece(std::string_view encoded) {
    if (encoded.empty()) return false;
    auto piece = boost::urls::make_pct_string_view(encoded);
    const std::string decoded = piece ? piece->decode() : std::string(encoded);
    return holdsRegisteredSecret(decoded) || holdsRegisteredSecret(encoded) ||
           ProfileExport::looksSecret(decoded);
}

std::string scrubbedURL(boost::urls::url url) {
    url.remove_userinfo();
    if (url.has_query()) {
        std::string query;
        for (const auto item : url.encoded_params()) {
            const std::string name = item.key.decode();
            const std::optional<std::string> value =
                item.has_value ? std::optional<std::string>(item.value.decode()) : std::nullopt;
            // Empty items ("?&a=1&&") say nothing and are left out with the secret ones.
            if ((name.empty() && !value) || ProfileExport::isSecretQueryItem(name, value)) continue;
            if (!query.empty()) query += '&';
            query += item.key;
            if (item.has_value) (query += '=') += item.value;
        }
        if (query.empty())
            url.remove_query();
        else
            url.set_encoded_query(query);
    }
    url.remove_fragment();

    // Empty pieces (the one before a leading "/", doubled slashes) always stay.
    const std::string_view path = url.encoded_path();
    std::vector<std::string_view> kept;
    bool dropped = false;
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find('/', start);
        const std::string_view piece = path.substr(start, end == path.npos ? path.npos : end - start);
        if (isSecretPathPiece(piece))
            dropped = true;
        else
            kept.push_back(piece);
        if (end == path.npos) break;
        start = end + 1;
    }
    if (dropped) {
        std::string joined;
        for (std::size_t i = 0; i < kept.size(); ++i)
            (i == 0 ? joined : joined += '/') += kept[i];
        url.set_encoded_path(joined);
    }
    return std::string(url.buffer());
}

/// Every string in the document with the registered secrets masked. Done on the values rather than
/// only on the written text, where escaping (a quote or backslash in a secret) would hide them.
void redactStrings(Json& value) {
    if (value.is_string())
        value = Redaction::redact(value.get_ref<const std::string&>());
    else if (value.is_structured())
        for (Json& element : value)
            redactStrings(element);
}

/// Whether any string of the document, read back, still holds a registered secret.
bool anyStringHoldsSecret(const Json& value) {
    if (value.is_string()) return holdsRegisteredSecret(value.get_ref<const std::string&>());
    if (value.is_object())
        for (const auto& [key, member] : value.items())
            if (holdsRegisteredSecret(key) || anyStringHoldsSecret(member)) return true;
    if (value.is_array())
        for (const Json& element : value)
            if (anyStringHoldsSecret(element)) return true;
    return false;
}

ProfileExportError maskingFailed() {
    return ProfileExportError{ProfileExportError::Kind::masking, {}, {}};
}

} // namespace

std::string ProfileExportError::message() const {
    switch (kind) {
    case Kind::library:
        return library.message();
    case Kind::encoding:
        return "The profile could not be written: " + json.message();
    case Kind::masking:
        return "The profile could not be exported without revealing a stream key or sign-in token, so no "
               "file was written.";
    }
    return library.message();
}

bool ProfileExport::looksSecret(std::string_view text) {
    return characterCount(text) >= 16 && containsLetter(text) && containsNumber(text);
}

bool ProfileExport::isSecretQueryItem(std::string_view name, std::optional<std::string_view> value) {
    static constexpr std::array<std::string_view, 10> hints = {
        "key", "token", "secret", "auth", "sig", "pass", "pwd", "credential", "session", "stream"};
    const std::string lowerName = lowercased(name);
    for (std::string_view hint : hints)
        if (lowerName.find(hint) != std::string::npos) return true;
    for (std::string_view text : {name, value.value_or(std::string_view())}) {
        if (text.empty()) continue;
        if (holdsRegisteredSecret(text) || looksSecret(text)) return true;
    }
    return false;
}

std::string ProfileExport::scrubbedServerURL(std::string_view text) {
    auto parsed = boost::urls::parse_uri(trimWhitespaceAndNewlines(text));
    if (parsed && parsed->has_scheme()) {
        std::string scrubbed;
        try {
            scrubbed = scrubbedURL(boost::urls::url(*parsed));
        } catch (const std::exception&) {
            // The pieces come from a URL that parsed, so rebuilding should not fail; if it does, no
            // part of it is kept.
        }
        return Redaction::redact(scrubbed);
    }
    return Redaction::redact(text.substr(0, text.find('?')));
}

StudioProfile ProfileExport::scrubbed(StudioProfile profile) {
    profile.name = Redaction::redact(profile.name);
    for (Destination& destination : profile.destinations) {
        destination.name = Redaction::redact(destination.name);
        destination.serverURL = scrubbedServerURL(destination.serverURL);
        destination.keyUpdatedAt.reset();
    }
    return profile;
}

std::expected<Bytes, ProfileExportError> ProfileExport::encode(const StudioProfile& profile) {
    Json envelope = toJson(ProfileEnvelope{.profile = scrubbed(profile)});
    redactStrings(envelope);
    auto written = json::write(envelope, {.pretty = true, .escapeSlashes = false});
    if (!written)
        return std::unexpected(ProfileExportError{ProfileExportError::Kind::encoding, {}, written.error()});

    // A last pass over the whole text, for secrets the fields above do not reach.
    std::string text = Redaction::redact(*written);
    auto reread = json::parse(text);
    // Masking that broke the document cannot be undone by handing out the unmasked bytes instead.
    if (!reread || !decodeProfileEnvelope(*reread)) return std::unexpected(maskingFailed());
    if (holdsRegisteredSecret(text) || anyStringHoldsSecret(*reread)) return std::unexpected(maskingFailed());
    return Bytes(text.begin(), text.end());
}

std::optional<StudioProfile> ProfileExport::decode(std::span<const std::uint8_t> bytes) {
    auto value = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!value || !value->is_object() || value->empty()) return std::nullopt;
    const Json* format = json::member(*value, "format");
    if (format && format->is_string() &&
        format->get_ref<const std::string&>() == ProfileEnvelope::formatName) {
        auto envelope = decodeProfileEnvelope(*value);
        if (!envelope) return std::nullopt;
        return std::move(envelope->profile);
    }
    if (!json::member(*value, "encoding") && !json::member(*value, "destinations")) return std::nullopt;
    auto profile = decodeStudioProfile(*value);
    if (!profile) return std::nullopt;
    return std::move(*profile);
}

} // namespace divezuz
