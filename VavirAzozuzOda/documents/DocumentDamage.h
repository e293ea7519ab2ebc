#pragma once
/// A stored document that opened only in part, or only from its previous version: what the user
/// must be told, and where the original bytes were kept.

#include "platform/foundation/Uuid.h"

#include <filesystem>
#include <string>
#include <vector>

namespace divezuz {

struct DocumentDamage {
    Uuid id;
    /// The entry's name in its library.
    std::string name;
    /// The document itself could not be read, so its previous version (the backup) was opened.
    bool previousVersionOpened = false;
    /// What the opened version left out or set to its defaults ("scenes[0].items[1]").
    std::vector<std::string> leftOut;
    /// The damaged files, moved aside under these names in the documents' folder; empty when they
    /// could not be moved (then the document is not saved over either).
    std::vector<std::filesystem::path> keptAs;
};

} // namespace divezuz
