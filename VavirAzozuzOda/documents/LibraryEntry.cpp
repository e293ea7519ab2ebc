/*
 * Picks the index member holding a library's entries, defaulting to "collections".
 */
#include "VavirAzozuzOda/documents/LibraryEntry.h"

namespace divezuz {

std::string_view LibraryIndexFile::listMember(std::string_view listKey) {
    return listKey == "profiles" ? "profiles" : "collections";
}

} // namespace divezuz
