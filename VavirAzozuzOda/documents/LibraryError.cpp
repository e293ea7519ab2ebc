/*
 * Turns a failure kind into the user's sentence, leaving file failures to the stored error. The
 * final return covers values outside the enumerators.
 */
#include "VavirAzozuzOda/documents/LibraryError.h"

namespace divezuz {

std::string LibraryError::message() const {
    switch (kind) {
    case Kind::notFound:
        return "That item no longer exists.";
    case Kind::cannotDeleteLast:
        return "The last one can't be deleted. Create another first.";
    case Kind::unreadable:
        return "The file could not be read.";
    case Kind::file:
        return file.message();
    }
    return "The file could not be read.";
}

} // namespace divezuz
