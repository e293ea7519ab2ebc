#pragma once
/// Profile files for another machine or library: an envelope around a profile scrubbed of credentials,
/// secret-looking URL parts and every registered secret, and the reading of such files.

#include "VavirAzozuzOda/documents/LibraryError.h"
#include "VavirAzozuzOda/documents/StudioProfile.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/JsonError.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace divezuz {

/// The exported file: {"format": "rurezov.profile", "version": 1, "profile": {...}}.
struct ProfileEnvelope {
    static constexpr std::string_view formatName = "rurezov.profile";

    std::string format = std::string(formatName);
    /// Written, never checked when read.
    std::int64_t version = 1;
    StudioProfile profile;
};

/// Why a profile could not be exported.
struct ProfileExportError {
    enum class Kind {
        library,  ///< the profile is not (or no longer) in the library; `library` says more
        encoding, ///< the profile could not be written as JSON; `json` says why
        masking,  ///< a registered secret would have stayed in the file, so none was made
    };

    Kind kind = Kind::library;
    LibraryError library;
    JsonError json;

    std::string message() const;
};

struct ProfileExport {
    ProfileExport() = delete;

    /// At least 16 characters with at least one letter and one number, of any script.
    static bool looksSecret(std::string_view text);
    /// A query item whose name hints at a credential, or whose name or value holds a registered secret
    /// or looks like one.
    static bool isSecretQueryItem(std::string_view name, std::optional<std::string_view> value);
    /// The server address without credentials, secret query items, fragment and secret path pieces,
    /// with registered secrets masked; text that is no URL with a scheme keeps only its part before "?".
    static std::string scrubbedServerURL(std::string_view text);

    /// The profile as it may leave the machine: names masked, server addresses scrubbed, key dates
    /// dropped; everything else unchanged.
    static StudioProfile scrubbed(StudioProfile profile);
    /// The envelope of the scrubbed profile, pretty-printed with sorted keys, every registered secret
    /// masked. Fails rather than return bytes that still hold one.
    static std::expected<Bytes, ProfileExportError> encode(const StudioProfile& profile);
    /// The profile of an envelope, or of a bare profile document (an object with "encoding" or
    /// "destinations"); nothing for anything else.
    static std::optional<StudioProfile> decode(std::span<const std::uint8_t> bytes);
};

} // namespace divezuz
