/*
 * Takes the export from the choice of a file to the closing message in one blocking call. Without
 * a file from the panel it ends silently; otherwise a single message box is filled in for failure
 * or success. The path shown is the one the export returns, not the one chosen.
 */
#include "app/shell/DiagnosticsAction.h"

#include "app/kit/FilePanel.h"
#include "app/kit/FileReveal.h"
#include "app/system/Diagnostics.h"
#include "platform/foundation/XdgDirs.h"

#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include <string>

namespace divezuz::shell {

void exportDiagnosticsWithPanel(const AppModel& model, QWidget* parent, kit::FilePanel& panel) {
    const std::filesystem::path suggested = xdg::homeDir() / std::string(Diagnostics::archiveName);
    auto file = panel.chooseSaveFile(parent, QStringLiteral("Export Diagnostics"),
                                     QString::fromStdString(suggested.string()),
                                     QStringLiteral("Zip archive (*.zip)"));
    // The panel itself gives a name typed without an extension the archive's, before it asks about
    // replacing a file of that name.
    if (!file) return;
    auto written = Diagnostics::exportAs(*file, model);
    QMessageBox note(parent);
    note.setObjectName(QStringLiteral("diagnosticsExported"));
    note.setWindowTitle(QStringLiteral("Export Diagnostics"));
    if (!written) {
        note.setIcon(QMessageBox::Warning);
        note.setText(QStringLiteral("The diagnostics were not exported"));
        note.setInformativeText(QString::fromStdString(written.error().message()));
        note.exec();
        return;
    }
    const QString path = QString::fromStdString(written->string());
    note.setIcon(QMessageBox::Information);
    note.setText(QStringLiteral("Diagnostics exported"));
    note.setInformativeText(QStringLiteral("Saved to %1").arg(path));
    QPushButton* show = note.addButton(QStringLiteral("Show in File Manager"), QMessageBox::ActionRole);
    // The box supplies an OK button by itself only when no button was added, so it is added by
    // hand here.
    note.addButton(QMessageBox::Ok);
    note.exec();
    // Read after exec() returns and while the box, which owns the button, still exists. OK or
    // closing the box leaves the file manager unopened.
    if (note.clickedButton() == show) kit::showInFileManager(path);
}

} // namespace divezuz::shell
