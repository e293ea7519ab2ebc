#pragma once
/// Why a library operation failed, with the sentence the user is shown.

#include "VavirAzozuzOda/documents/AtomicFile.h"

#include <string>

namespace divezuz {

struct LibraryError {
    enum class Kind {
        notFound,         ///< the identifier is not (or no longer) in the library
        cannotDeleteLast, ///< a library always keeps one entry
        unreadable,       ///< the entry's document cannot be read, so it is not overwritten either
        file,             ///< writing a document or the index failed; `file` says why
    };

    Kind kind = Kind::notFound;
    AtomicFileError file;

    static LibraryError of(Kind kind) { return LibraryError{kind, {}}; }
    static LibraryError writing(AtomicFileError error) { return LibraryError{Kind::file, std::move(error)}; }

    std::string message() const;
};

} // namespace divezuz
