/*
 * Converts file reference roles to and from their text through one table, so both directions share
 * the same spellings. A new role needs a row here as well as a place in allFileRefRoles.
 */
#include "VavirAzozuzOda/documents/FileRefRole.h"

#include "VavirAzozuzOda/model/EnumTable.h"

namespace divezuz {

namespace {

constexpr EnumRow<FileRefRole> rows[] = {
    {FileRefRole::sourceFile, "sourceFile"},
    {FileRefRole::textFile, "textFile"},
    {FileRefRole::slideshowFile, "slideshowFile"},
    {FileRefRole::slideshowFolder, "slideshowFolder"},
    {FileRefRole::filterFile, "filterFile"},
    {FileRefRole::browserFile, "browserFile"},
    {FileRefRole::stinger, "stinger"},
};

} // namespace

std::string_view toString(FileRefRole role) {
    return enumRow(rows, role).raw;
}
std::optional<FileRefRole> fileRefRoleFromString(std::string_view text) {
    return enumFromRaw(rows, text);
}

} // namespace divezuz
