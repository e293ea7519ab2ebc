#pragma once
/// The sidebar's own file panels until the kit's shared panel is in: Qt's file dialog (not the
/// desktop's), one image or media file, or one folder or several images.

#include "VavirAzozuzOda/model/SourceKind.h"

#include <filesystem>
#include <optional>
#include <vector>

class QWidget;

namespace divezuz::sidebar {

class SidebarFilePanel {
public:
    static std::optional<std::filesystem::path> chooseFile(QWidget* parent, SourceKind kind);
    /// Open with exactly one folder selected takes that folder, instead of going into it.
    static std::vector<std::filesystem::path> chooseSlideshow(QWidget* parent);
};

} // namespace divezuz::sidebar
