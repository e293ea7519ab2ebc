#pragma once
/// How the text section reads and writes a text source's style: the style it shows, the one a first
/// write starts from, attaching a followed file, and which face a change of font family lands on.

#include "VavirAzozuzOda/model/SourceDescriptor.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {
class AppModel;
}

namespace divezuz::props {

/// One face of a font family.
struct FontMember {
    std::string postScript;
    std::string style;
    int weight = 5;
};

/// The stored style, or the default one (empty text, 64 px, white, the translucent black box) for a
/// source without one or no source at all.
TextStyle shownStyle(const SourceDescriptor* source);
/// What a write changes: the stored style, or the default one carrying the source's name as its text.
TextStyle styleToEdit(const SourceDescriptor& source);
/// Attaches `file` and switches reading from it on.
void applyTextFile(SourceDescriptor& source, FileRef file);
/// The face a family change stores: the new family's face of `currentStyle`, else its "Bold", else
/// its "Regular", else its first; none for a family without faces.
std::optional<std::string> faceForFamilyChange(const std::vector<FontMember>& members,
                                               const std::optional<std::string>& currentStyle);
/// Changes one source's style as one edit of the sheet.
void editStyle(AppModel& model, const Uuid& source, const std::function<void(TextStyle&)>& change);

} // namespace divezuz::props
