#pragma once
/// How a document refers to a file or folder: its last known path and optional bookmark bytes.

#include "platform/foundation/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

struct FileRef {
    std::string path;
    /// Kept as read and written back unchanged; nothing here creates or resolves bookmarks.
    std::optional<Bytes> bookmark;

    FileRef() = default;
    FileRef(std::string path, std::optional<Bytes> bookmark = std::nullopt)
        : path(std::move(path)), bookmark(std::move(bookmark)) {}

    /// The last path component; a trailing "/" is ignored, "" gives "" and "/" gives "/".
    std::string fileName() const;

    friend bool operator==(const FileRef&, const FileRef&) = default;
};

} // namespace divezuz
