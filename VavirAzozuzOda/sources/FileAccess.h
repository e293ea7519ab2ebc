#pragma once
/// Turns a document's file reference into a path on disk. There is no sandbox here: bookmark bytes
/// are kept as stored but never resolve, so the stored path is what counts, and access needs no
/// bracketing.

#include "VavirAzozuzOda/model/FileRef.h"
#include "platform/foundation/Bytes.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace divezuz {

struct FileAccess {
    using Resolver = std::function<std::optional<std::filesystem::path>(const FileRef&)>;

    /// The process-wide resolver (replaceable, e.g. by tests).
    static std::optional<std::filesystem::path> resolve(const FileRef& ref);
    static void setResolver(Resolver resolver);
    /// The default: the reference's path when it is not empty.
    static std::optional<std::filesystem::path> resolveByPath(const FileRef& ref);
    /// Bookmarks never resolve on this system.
    static std::optional<std::filesystem::path> resolve(const Bytes& bookmark);

    /// Runs `body`; access always succeeds here, so there is nothing to start or stop around it.
    template <typename Body> static auto withAccess(const std::filesystem::path&, Body&& body) {
        return std::forward<Body>(body)();
    }
};

} // namespace divezuz
