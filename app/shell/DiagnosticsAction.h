#pragma once
/// Help ▸ Export Diagnostics…: a save panel for the archive, the export, and a note saying where it
/// went (or why nothing was written).

class QWidget;

namespace divezuz {
class AppModel;
namespace kit {
class FilePanel;
}
} // namespace divezuz

namespace divezuz::shell {

void exportDiagnosticsWithPanel(const AppModel& model, QWidget* parent, kit::FilePanel& panel);

} // namespace divezuz::shell
