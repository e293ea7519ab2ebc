// Help ▸ Export Diagnostics through the real save panel: a name typed without ".zip" gets it from the
// panel, and the question about replacing a file is asked about that final name, so an existing
// "report.zip" is never replaced without a word. Cancelled, the panel comes back and nothing is written.
#include "AppTestSupport.h"

#include "app/kit/FilePanel.h"
#include "app/shell/DiagnosticsAction.h"
#include "app/shell/Studio.h"
#include "tests/support/TempDir.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

using namespace divezuz;

namespace {

/// Types `name` into the save panel's name field once the panel is up and confirms it. Typed, not selected:
/// a panel whose name field already has the focus ignores `selectFile`. Typed only once the field has the
/// focus, as a person types: the panel selects its suggestion when a file of that name exists (a run
/// before may have left one in the home folder), and text typed while the field has no focus is added to
/// that selection instead of replacing it, so the panel would answer with the suggestion. A panel still
/// settling can put its own suggestion back, so the name is typed again until the panel holds it. A panel
/// that never holds it is cancelled, so the test fails instead of waiting in the panel for ever.
void typeIntoPanel(const QString& name) {
    apptest::whenModalUp({QStringLiteral("QFileDialog")}, [name](QWidget& dialog) {
        auto& panel = static_cast<QFileDialog&>(dialog);
        auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString wanted = name + QStringLiteral(".zip");
        const bool focused = field && QTest::qWaitFor([&] { return field->hasFocus(); }, 60000);
        const bool held = focused && QTest::qWaitFor(
                                         [&] {
                                             if (panel.selectedFiles().value(0) == wanted) return true;
                                             field->clear();
                                             field->setText(name);
                                             return false;
                                         },
                                         60000);
        if (!held) {
            static_cast<QDialog&>(dialog).reject();
            QVERIFY2(focused, "the panel's name field never had the focus");
            QVERIFY2(false, qPrintable(QStringLiteral("the panel answers %1, not %2")
                                           .arg(panel.selectedFiles().join(QStringLiteral(", ")), wanted)));
        }
        static_cast<QDialog&>(dialog).accept();
    });
}

} // namespace

class WriteDiagnosticsIntegration : public QObject {
    Q_OBJECT
private slots:
    void aNameTypedWithoutItsSuffixIsAskedAboutAsSaved() {
        testing::TempDir root;
        auto studio = apptest::freshStudio(root);
        kit::FilePanel::install(nullptr);
        const std::filesystem::path existing = root / "report.zip";
        testing::writeFile(existing, "the user's own report");
        const QString typed = QString::fromStdString((root / "report").string());

        // The question names report.zip; kept, the panel comes back, and its cancel writes nothing.
        QString asked;
        bool panelAgain = false;
        typeIntoPanel(typed);
        apptest::whenModalUp(
            {QStringLiteral("replaceFile"), QStringLiteral("diagnosticsExported")}, [&](QWidget& dialog) {
                auto& question = static_cast<QMessageBox&>(dialog);
                asked = question.text();
                if (dialog.objectName() == QStringLiteral("diagnosticsExported")) {
                    question.button(QMessageBox::Ok)->click(); // written without a question
                    return;
                }
                apptest::saveScreenshot(question, QStringLiteral("diagnostics-replace-question"));
                apptest::whenModalUp({QStringLiteral("QFileDialog")}, [&](QWidget& panel) {
                    panelAgain = true;
                    static_cast<QDialog&>(panel).reject();
                });
                question.button(QMessageBox::Cancel)->click();
            });
        shell::exportDiagnosticsWithPanel(studio->model(), nullptr, kit::FilePanel::shared());
        QCOMPARE(asked, QStringLiteral("“report.zip” already exists. Do you want to replace it?"));
        QVERIFY(panelAgain);
        QCOMPARE(testing::readFile(existing), std::string("the user's own report"));
        QVERIFY(!std::filesystem::exists(root / "report"));

        // Replaced when the user says so; the note names the file written.
        QString note;
        typeIntoPanel(typed);
        apptest::whenModalUp({QStringLiteral("replaceFile")}, [&](QWidget& dialog) {
            apptest::whenModalUp({QStringLiteral("diagnosticsExported")}, [&](QWidget& done) {
                note = static_cast<QMessageBox&>(done).informativeText();
                static_cast<QMessageBox&>(done).button(QMessageBox::Ok)->click();
            });
            for (QAbstractButton* b : static_cast<QMessageBox&>(dialog).buttons())
                if (b->text() == QStringLiteral("Replace")) b->click();
        });
        shell::exportDiagnosticsWithPanel(studio->model(), nullptr, kit::FilePanel::shared());
        QCOMPARE(testing::readFile(existing).substr(0, 2), std::string("PK"));
        QCOMPARE(note, QStringLiteral("Saved to ") + QString::fromStdString(existing.string()));
    }
};

DIVEZUZ_APP_SUITE(WriteDiagnosticsIntegration);
#include "WriteDiagnosticsIntegration.moc"
