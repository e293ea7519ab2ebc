#pragma once
/// One document of a library as its index lists it, and the index file itself.

#include "platform/foundation/Date.h"
#include "platform/foundation/Uuid.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

struct LibraryEntry {
    Uuid id;
    /// Unique within its library regardless of letter case.
    std::string name;
    Date modified;

    friend bool operator==(const LibraryEntry&, const LibraryEntry&) = default;
};

/// The content of a library's "index.json".
struct LibraryIndexFile {
    std::int64_t version = 1;
    /// The entries under the store's list key; absent when the key is missing from the file.
    std::optional<std::vector<LibraryEntry>> entries;
    std::optional<Uuid> activeID;

    /// `listKey` picks the list: "profiles" for the profile library, "collections" for anything else.
    static std::string_view listMember(std::string_view listKey);
};

} // namespace divezuz
