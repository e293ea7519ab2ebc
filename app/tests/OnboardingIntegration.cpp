// The first-run welcome in a running studio: shown once over the main window, Return is "Get
// Started", the saved settings keep it away after a restart, and nothing else changes.
#include "AppTestSupport.h"

#include "app/model/AppModel.h"
#include "app/prompts/OnboardingSheet.h"
#include "app/shell/Studio.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QTest>

#include <fstream>
#include <sstream>

using namespace divezuz;

namespace {

// Both runs are built with the same options, so what the folder holds is the only difference
// between them.
std::unique_ptr<shell::Studio> onboardingStudio(const std::filesystem::path& folder) {
    shell::Studio::Options options;
    options.dataFolder = folder;
    options.launch.route = "onboarding";
    options.renderer = ImageContext::Renderer::cpu;
    return std::make_unique<shell::Studio>(std::move(options));
}

} // namespace

class OnboardingIntegration : public QObject {
    Q_OBJECT
private slots:
    void shownOnceThenNeverAgain() {
        testing::TempDir folder;
        {
            // The block ends the first studio before the second opens the same folder. The folder
            // is declared outside it, so the saved files are still there for the second run.
            auto studio = onboardingStudio(folder.path());
            Settings before = studio->model().settings();
            studio->show();
            QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
            QTRY_VERIFY(studio->mainView().sheet("onboarding"));
            auto* sheet = qobject_cast<prompts::OnboardingSheet*>(studio->mainView().sheet("onboarding"));
            QVERIFY(sheet);
            QVERIFY(QTest::qWaitForWindowExposed(sheet));
            QTest::qWait(100);
            apptest::saveScreenshot(*sheet, QStringLiteral("onboarding"));
            QTest::keyClick(sheet, Qt::Key_Escape);
            // Escape must leave the welcome open; of the two keys tried, Return alone ends it.
            QVERIFY(studio->mainView().sheet("onboarding"));
            QTest::keyClick(sheet, Qt::Key_Return);
            QTRY_VERIFY(!studio->mainView().sheet("onboarding"));
            Settings after = studio->model().settings();
            QVERIFY(after.onboardingDone);
            // With the one expected change undone, comparing the whole Settings shows that closing
            // the sheet altered no other setting.
            after.onboardingDone = false;
            QVERIFY(after == before);
            studio->model().saveDocuments();
            // The file itself is read back, not the model, because the second studio can learn of
            // the first run only from what was written to the folder.
            std::ifstream in(folder.path() / "settings.json");
            std::stringstream text;
            text << in.rdbuf();
            auto saved = decodeSettingsFile(text.str());
            // Text that cannot be decoded leaves saved empty, so it is tested before the flag is
            // read.
            QVERIFY(saved && saved->onboardingDone);
        }
        auto again = onboardingStudio(folder.path());
        again->show();
        QVERIFY(QTest::qWaitForWindowExposed(&again->mainWindow()));
        // Whether the sheet comes is settled when the view first shows; the sheet only follows.
        QVERIFY(!again->mainView().showOnboarding());
        QVERIFY(!again->mainView().sheet("onboarding"));
    }
};

DIVEZUZ_APP_SUITE(OnboardingIntegration);
#include "OnboardingIntegration.moc"
