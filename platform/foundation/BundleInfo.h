#pragma once
/// The application's information keys (client ids, version), read from the bundle.json installed with it.

#include "platform/foundation/Json.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

class BundleInfo {
public:
    BundleInfo() = default;
    explicit BundleInfo(Json dictionary) : dictionary_(std::move(dictionary)) {}

    /// The keys of a bundle.json; an unreadable or missing file gives no keys.
    static BundleInfo load(const std::filesystem::path& file);
    /// The running program's: "bundle.json" among its run-time files (`resourcePath`), in a build tree as
    /// in an installed prefix.
    static BundleInfo main();

    /// The value of `key` when it is a string.
    std::optional<std::string> string(std::string_view key) const;
    /// The value of `key` trimmed, when it is a string that was filled in at build time: none for an empty
    /// text or a "$(NAME)" placeholder left unfilled.
    std::optional<std::string> configured(std::string_view key) const;
    const Json& dictionary() const { return dictionary_; }

private:
    Json dictionary_ = Json::object();
};

} // namespace divezuz
