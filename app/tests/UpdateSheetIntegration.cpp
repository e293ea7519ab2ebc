// The forced-update sheet from a real check: a studio whose bundle names a local HTTPS site (its
// certificate pinned) fetches the release document at launch, finds its build below the minimum and
// shows the sheet over the main window; Escape leaves it up, the download button and Return (the
// updater's check, then "Open its download page?") open the site's download page.
#include "AppTestSupport.h"

#include "app/model/AppModel.h"
#include "app/model/ForcedUpdateChecker.h"
#include "app/prompts/ForcedUpdateSheet.h"
#include "app/shell/Studio.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "tests/support/FakePlatformServer.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace divezuz;

/// Catches the pages the studio opens.
class OpenedPages : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class UpdateSheetIntegration : public QObject {
    Q_OBJECT
private slots:
    void checkAtLaunchShowsTheSheet() {
        testing::FakePlatformServer site;
        site.route("GET", "/download/release.json",
                   testing::FakeResponse::json(
                       200, R"({"minimumBuild": "200", "minimumVersion": "2.1", "latestBuild": "210",
                                "latestVersion": "2.2"})"));
        testing::TempDir root;
        testing::writeFile(root / "bundle.json",
                           R"({"website": ")" + site.baseURL() + R"(", "build": "100", "version": "2.0"})");
        OpenedPages pages;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &pages, "open");

        shell::Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root.path();
        options.renderer = ImageContext::Renderer::cpu;
        options.bundleFile = root / "bundle.json";
        options.updateClient = ForcedUpdateChecker::defaultClient(Bytes(site.certificateDER()));
        shell::Studio studio(std::move(options));
        studio.show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio.mainWindow()));

        QTRY_VERIFY_WITH_TIMEOUT(studio.mainView().sheet("forcedUpdate"), 20000);
        auto* sheet = qobject_cast<prompts::ForcedUpdateSheet*>(studio.mainView().sheet("forcedUpdate"));
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QVERIFY(studio.model().updateStatus().kind == ForcedUpdate::Status::Kind::required);
        QCOMPARE(sheet->message()->text(),
                 QStringLiteral("This version of Divezuz (2.0) is no longer supported. "
                                "Update to Divezuz 2.1 to keep streaming."));
        const QString host = QString::fromStdString(site.baseURL()).mid(QStringLiteral("https://").size());
        QCOMPARE(sheet->download()->text(), QStringLiteral("Download from ") + host);
        QTest::qWait(100);
        apptest::saveScreenshot(*sheet, QStringLiteral("update-sheet-from-check"));

        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(studio.mainView().sheet("forcedUpdate") && sheet->isVisible());
        const QUrl downloadPage(QString::fromStdString(site.baseURL() + "/download/"));
        sheet->download()->click();
        QCOMPARE(pages.urls, QList<QUrl>{downloadPage});

        // Return is "Update Now": the updater looks, finds 2.2 and offers its page.
        QString offered;
        QTimer answer;
        answer.setInterval(20);
        connect(&answer, &QTimer::timeout, this, [&] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
                    offered = box->text();
                    box->button(QMessageBox::Yes)->click();
                }
        });
        answer.start();
        QTest::keyClick(sheet, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(pages.urls.size(), 2, 20000);
        QCOMPARE(offered, QStringLiteral("Divezuz 2.2 is available. Open its download page?"));
        QCOMPARE(pages.urls.back(), downloadPage);
        QVERIFY(site.count("GET", "/download/release.json") >= 2);
        // Still required: the sheet stays.
        QVERIFY(studio.mainView().sheet("forcedUpdate"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
};

DIVEZUZ_APP_SUITE(UpdateSheetIntegration);
#include "UpdateSheetIntegration.moc"
