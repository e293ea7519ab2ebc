#pragma once
/// How the text sections read and write a text source's style: the style they show, the one a first
/// write starts from, attaching a followed file, and which face a change of font family lands on.

#include "VavirAzozuzOda/model/SourceDescriptor.h"
#include "VavirAzozuzOda/sources/FontCatalog.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {
class AppModel;
}

namespace divezuz::props {

/// The stored style, or the default one (empty text, 64 px, white, the translucent black box) for a
/// source without one or no source at all.
TextStyle shownStyle(const SourceDescriptor* source);
/// What a write changes: the stored style, or the default one carrying the source's name as its text.
TextStyle styleToEdit(const SourceDescriptor& source);
/// Attaches `file` and switches reading from it on.
void applyTextFile(SourceDescriptor& source, FileRef file);
/// The face a family change stores: the new family's face of `currentStyle`, else its "Bold", else
/// its "Regular", else its first; none for a family without faces.
std::optional<std::string> faceForFamilyChange(const std::vector<FontCatalog::Face>& members,
                                               const std::optional<std::string>& currentStyle);
/// The families the family picker offers, in a file manager's order; listed once per run.
const std::vector<std::string>& pickerFamilies();
/// The family picker's first entry, naming the face that renders while no font is stored.
std::string defaultFontEntry();
/// The family of the installed font the style names; none without a name or for one that is not
/// installed under exactly that name.
std::optional<std::string> currentFamily(const TextStyle& style);
/// The font name a pick of `family` in the family picker stores: none for the default entry (an empty
/// family) and for a family without faces; otherwise its face as `faceForFamilyChange` picks it, keeping
/// the style of the current face.
std::optional<std::string> fontNameForFamily(const TextStyle& style, const std::string& family);
/// Changes one source's style as one edit of the sheet.
void editStyle(AppModel& model, const Uuid& source, const std::function<void(TextStyle&)>& change);

} // namespace divezuz::props
