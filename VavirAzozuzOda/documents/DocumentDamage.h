#pragma once
/// A stored document, or a library's index, that opened only in part, only from its previous
/// version or not at all: what the user must be told, and where the original bytes were kept.

#include "platform/foundation/Uuid.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

struct DocumentDamage {
    enum class Kind {
        document, ///< an entry's document
        index,    ///< the library's index itself; `id` and `name` are empty then
    };

    Kind kind = Kind::document;
    Uuid id;
    /// The entry's name in its library.
    std::string name;
    /// The file could not be read, so its previous version (the backup) was opened.
    bool previousVersionOpened = false;
    /// Neither the file nor its previous version could be read: a new one takes its place (an index
    /// is made again from the documents in the folder).
    bool nothingRead = false;
    /// The entry's document is not there at all, nor its previous version.
    bool missing = false;
    /// What the opened version left out or set to its defaults ("scenes[0].items[1]").
    std::vector<std::string> leftOut;
    /// The same in the words of the interface, one for each ("the image slideshow “Slides”: its files").
    std::vector<std::string> lost;
    /// The damaged files, moved aside under these names in their folder.
    std::vector<std::filesystem::path> keptAs;
    /// The damaged files that could not be moved aside: they stay where they are, and the document
    /// is not saved over them.
    std::vector<std::filesystem::path> notMoved;
    /// For a missing document: the newest copy of it that an earlier run kept aside.
    std::optional<std::filesystem::path> earlierCopy;
    /// Found by an earlier run that ended before it could close normally, so its user may never have
    /// been told.
    bool earlierRun = false;
};

} // namespace divezuz
