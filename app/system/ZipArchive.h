#pragma once
/// A zip archive made in memory from named texts, so that it can be written to disk in one atomic step.

#include "platform/foundation/Bytes.h"

#include <expected>
#include <string>
#include <vector>

namespace divezuz {

class ZipArchive {
public:
    struct Entry {
        std::string name;
        std::string text;
    };

    /// The archive's bytes: every entry compressed, readable by its owner only once unpacked.
    static std::expected<Bytes, std::string> make(const std::vector<Entry>& entries);
};

} // namespace divezuz
