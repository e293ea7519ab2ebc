#pragma once
/// The words and icons the interface shows for each source kind.

#include "VavirAzozuzOda/model/SourceKind.h"

#include <string_view>

namespace divezuz {

/// "Camera", "Display" for a screen, "Colour"…; also what "Add …" undo labels and new sources are
/// named after.
std::string_view displayName(SourceKind kind);
/// The name of the kind's symbol in the interface's symbol set.
std::string_view symbolName(SourceKind kind);

} // namespace divezuz
