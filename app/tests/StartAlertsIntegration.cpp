// What the studio found damaged while it started (the settings, a scene collection) is said in the
// real window once it is up, and only after the welcome when that shows first.
#include "AppTestSupport.h"

#include "VavirAzozuzOda/documents/CollectionLibrary.h"
#include "VavirAzozuzOda/model/ModelJson.h"
#include "app/model/AppModel.h"
#include "app/model/Settings.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/Studio.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "platform/foundation/Json.h"
#include "tests/support/TempDir.h"

#include <QComboBox>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

using namespace divezuz;

namespace {

/// A data folder whose settings hold a wrong type inside the recording settings and whose only
/// collection, "MyShow", has its scene list written as an object.
void prepareDamagedFolder(const std::filesystem::path& folder, bool welcomed) {
    std::filesystem::create_directories(folder);
    // The file stays well-formed JSON: a number stands where the template's text belongs, so the
    // trouble is one of type, not of syntax. onboardingDone sits outside the damaged object and
    // follows `welcomed`.
    testing::writeFile(folder / "settings.json",
                       std::string(R"({"recording": {"filenameTemplate": 12345}, "onboardingDone": )") +
                           (welcomed ? "true}" : "false}"));
    // The collection is first saved through the library and then spoiled on disk, so apart from
    // its scene list the document is what the library itself writes.
    CollectionLibrary library(folder / "Scene Collections");
    auto collection = SceneCollection::testSignal(false);
    collection.scenes.front().name = "SceneXYZ";
    auto id = library.create("MyShow", collection);
    QVERIFY(id);
    auto file = library.store().documentURL(*id);
    auto value = *json::parse(testing::readFile(file));
    // An object takes the place of the scene array. The text still parses, so the damage shows
    // when the value is read as a collection.
    value["scenes"] = Json{{"SceneXYZ", 1}};
    testing::writeFile(file, value.dump(2));
}

// Starts a studio on the folder without showing its window. The two modes exclude each other: with
// `welcome` the run is not fresh and is routed to "onboarding", without it the run is fresh and
// has no route.
std::unique_ptr<shell::Studio> studioOn(const std::filesystem::path& folder, bool welcome) {
    shell::Studio::Options options;
    options.dataFolder = folder;
    options.launch.fresh = !welcome;
    if (welcome) options.launch.route = "onboarding";
    options.renderer = ImageContext::Renderer::cpu;
    return std::make_unique<shell::Studio>(std::move(options));
}

// A box that was closed but still exists counts as none, the same as one not yet made, so the
// tests can poll this both for the coming and for the going of an alert.
QMessageBox* shownAlert(shell::Studio& studio) {
    auto* box = studio.mainView().findChild<QMessageBox*>(QStringLiteral("modelAlert"));
    return box && box->isVisible() ? box : nullptr;
}

} // namespace

// The tests share nothing: each has a folder and a studio of its own. The folder is declared
// first, so the studio is destroyed before its data folder goes.
class StartAlertsIntegration : public QObject {
    Q_OBJECT
private slots:
    void theAlertsOfTheStartShowOnceTheWindowIsUp() {
        testing::TempDir folder;
        prepareDamagedFolder(folder.path(), true);
        auto studio = studioOn(folder.path(), false);
        QVERIFY(studio->model().alertMessage()); // raised while the model loaded, before any window
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        QTRY_VERIFY_WITH_TIMEOUT(shownAlert(*studio), 10000);
        QMessageBox* box = shownAlert(*studio);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        const QString text = box->text();
        // One box carries both findings: the settings' line and the collection's are looked for in
        // the same text.
        QVERIFY2(text.contains(QStringLiteral("Some settings couldn’t be read")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("scene collection “MyShow”")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral(".unreadable-")), qPrintable(text));
        QTest::qWait(100);
        apptest::saveScreen(QStringLiteral("start-alerts"),
                            studio->mainWindow().frameGeometry().united(box->frameGeometry()));
        // Return presses the default button. The model's message must go with the box, or the
        // alert would still be pending.
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(!shownAlert(*studio));
        QVERIFY(!studio->model().alertMessage());
    }

    // A setting read wrong-typed opens from the backup that holds it: the alert says the previous version
    // opened, and Settings shows the backup's value.
    void aWrongTypedSettingOpensFromItsBackupAndSettingsShowsIt() {
        testing::TempDir folder;
        Settings saved;
        saved.onboardingDone = true;
        saved.orientation = CanvasID::vertical;
        // Both files have onboardingDone true, and the orientation is readable in the backup
        // alone, so the vertical canvas checked below tells which file it came from.
        testing::writeFile(folder.path() / "settings.json.bak", *encodeSettingsFile(saved));
        testing::writeFile(folder.path() / "settings.json", R"({"onboardingDone": true, "orientation": 5})");
        auto studio = studioOn(folder.path(), false);
        // Checked before show(): the backup is already in use once the studio is constructed.
        QVERIFY(studio->model().settings().orientation == CanvasID::vertical);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        QTRY_VERIFY_WITH_TIMEOUT(shownAlert(*studio), 10000);
        QMessageBox* box = shownAlert(*studio);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QVERIFY2(box->text().contains(QStringLiteral("previous saved version opened")),
                 qPrintable(box->text()));
        QTest::qWait(100);
        apptest::saveScreen(QStringLiteral("start-alerts-settings-backup"),
                            studio->mainWindow().frameGeometry().united(box->frameGeometry()));
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(!shownAlert(*studio));

        studio->model().setSettingsPane(std::string("general"));
        QTRY_VERIFY(studio->settingsWindow());
        settings::SettingsWindow* settings = studio->settingsWindow();
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QTRY_COMPARE(settings->tab(), std::string("general"));
        QStringList shown;
        // The pickers are not told apart by name; the texts of all of them are gathered, and
        // "Portrait 9:16" among them stands for the vertical canvas.
        for (const QComboBox* picker : settings->findChildren<QComboBox*>())
            shown << picker->currentText();
        QVERIFY2(shown.contains(QStringLiteral("Portrait 9:16")), qPrintable(shown.join(", ")));
        QTest::qWait(100);
        apptest::saveScreenshot(*settings, QStringLiteral("start-alerts-settings-from-backup"));
    }

    void theAlertsWaitForTheWelcome() {
        testing::TempDir folder;
        prepareDamagedFolder(folder.path(), false);
        auto studio = studioOn(folder.path(), true);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        QTRY_VERIFY(studio->mainView().sheet("onboarding"));
        QDialog* welcome = studio->mainView().sheet("onboarding");
        QVERIFY(QTest::qWaitForWindowExposed(welcome));
        QVERIFY(apptest::settled()); // the alert's zero timer from the window's first show has fired
        QVERIFY2(!shownAlert(*studio), "no alert over the welcome");
        // The alert was held back, not dropped: once Return closes the welcome it must still come,
        // with the collection's line.
        QTest::keyClick(welcome, Qt::Key_Return);
        QTRY_VERIFY(!studio->mainView().sheet("onboarding"));
        QTRY_VERIFY_WITH_TIMEOUT(shownAlert(*studio), 10000);
        QVERIFY(shownAlert(*studio)->text().contains(QStringLiteral("MyShow")));
    }

    // A failure while an alert is up (a recording, a destination, a damaged document found later) waits
    // for it and comes up after OK, each in the order raised, each once; a damaged document's line never
    // joins a box the user is reading already.
    void alertsRaisedWhileOneIsUpComeAfterItInOrder() {
        testing::TempDir folder;
        // An empty folder has nothing damaged to report; the check below that no alert is up makes
        // sure the first box is the one raised here.
        auto studio = studioOn(folder.path(), false);
        AppModel& m = studio->model();
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        QVERIFY(apptest::settled());
        QVERIFY(!shownAlert(*studio));

        const QStringList raised = {QStringLiteral("The scene collection “Early” couldn’t be read."),
                                    QStringLiteral("The scene collection “Later” couldn’t be read."),
                                    QStringLiteral("Recording failed: the disk is full."),
                                    QStringLiteral("Twitch stopped: the server closed the connection.")};
        // The first is raised alone and awaited, so the others are certain to arrive while a box
        // is up.
        m.addStartAlert(raised[0].toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(shownAlert(*studio), 10000);
        QVERIFY(QTest::qWaitForWindowExposed(shownAlert(*studio)));
        m.addStartAlert(raised[1].toStdString());
        m.setAlertMessage(raised[2].toStdString());
        m.setAlertMessage(raised[3].toStdString());
        m.setAlertMessage(raised[2].toStdString()); // the same failure again is told once
        QStringList seen;
        // Five messages were raised after the start and four boxes are expected: Early, Later, the
        // recording and Twitch. The repeated recording failure must not make a fifth.
        for (int i = 0; i < raised.size(); ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(shownAlert(*studio), 10000);
            // The pointer turns null if the box is deleted on closing. Below, this box is watched
            // and not shownAlert(), since the next alert may already be up by then.
            QPointer<QMessageBox> box = shownAlert(*studio);
            QVERIFY(QTest::qWaitForWindowExposed(box));
            QVERIFY(apptest::settled());
            // Closed boxes may linger as children, so the visible ones are counted; two at once
            // would give 2.
            int open = 0;
            for (auto* each : studio->mainView().findChildren<QMessageBox*>(QStringLiteral("modelAlert")))
                open += each->isVisible();
            QCOMPARE(open, 1);
            seen << box->text();
            QTest::qWait(100);
            apptest::saveScreen(QStringLiteral("alerts-in-turn-%1").arg(i + 1),
                                studio->mainWindow().frameGeometry().united(box->frameGeometry()));
            QTest::keyClick(box, Qt::Key_Return);
            QTRY_VERIFY(!box || !box->isVisible());
        }
        // Equal lists prove the order, the count and that no box joined two messages.
        QCOMPARE(seen, raised);
        QVERIFY(apptest::settled());
        QVERIFY(!shownAlert(*studio));
        QVERIFY(!m.alertMessage());
    }
};

// The class is declared in this .cpp, so the moc output for its Q_OBJECT is included below the
// suite.
DIVEZUZ_APP_SUITE(StartAlertsIntegration);
#include "StartAlertsIntegration.moc"
