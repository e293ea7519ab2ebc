#pragma once
/// Moves one library document into or out of the studio through a file panel: the panel chooses, the
/// model imports or exports, and the outcome comes back worded for a status line. Both return only
/// after the panel has closed and the model has finished; none when the user cancelled.

#include "app/documents/DocumentStatus.h"
#include "app/model/DocumentMode.h"

#include <optional>

class QWidget;

namespace divezuz {
class AppModel;
struct LibraryEntry;
} // namespace divezuz

namespace divezuz::kit {
class FilePanel;
}

namespace divezuz::documents {

/// A profile file, or a scene collection's JSON file (its bundle's "collection.json" stands for the
/// whole bundle). The new entry is not made active.
std::optional<DocumentStatus> importDocument(DocumentMode mode, AppModel& model, kit::FilePanel& panel,
                                             QWidget* parent);
/// A profile into a chosen file, a scene collection as a bundle into a chosen folder.
std::optional<DocumentStatus> exportDocument(DocumentMode mode, const LibraryEntry& entry, AppModel& model,
                                             kit::FilePanel& panel, QWidget* parent);

} // namespace divezuz::documents
