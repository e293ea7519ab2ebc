// The forced-update sheet and banner: their texts, a sheet that Escape cannot close and whose Return
// opens the download page without an updater, and the banner by status.
#include "AppTestSupport.h"

#include "app/model/AppModel.h"
#include "app/prompts/ForcedUpdateBanner.h"
#include "app/prompts/ForcedUpdateSheet.h"
#include "app/prompts/PromptTexts.h"
#include "app/qt/QtAppModel.h"
#include "app/qt/QtMainQueue.h"
#include "tests/support/TempDir.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>

using namespace divezuz;
using namespace divezuz::prompts;

class UpdateSheetTest : public QObject {
    Q_OBJECT
private slots:
    void texts() {
        QCOMPARE(
            unsupportedVersionMessage(std::nullopt, std::nullopt),
            std::string("This version of Divezuz is no longer supported. Update Divezuz to keep streaming."));
        QCOMPARE(
            unsupportedVersionMessage(std::string("2.0"), std::nullopt),
            std::string(
                "This version of Divezuz (2.0) is no longer supported. Update Divezuz to keep streaming."));
        QCOMPARE(
            unsupportedVersionMessage(std::string("2.0"), std::string("2.1")),
            std::string("This version of Divezuz (2.0) is no longer supported. Update to Divezuz 2.1 to keep "
                        "streaming."));
        QVERIFY(updateBannerText(true, true).find("finish this stream") != std::string::npos);
        QVERIFY(updateBannerText(false, true).find("finish this recording") != std::string::npos);
        QCOMPARE(
            updateBannerText(false, false),
            std::string(
                "Divezuz needs an update. Divezuz will ask you to update when you stop the replay buffer."));
        QCOMPARE(downloadButtonTitle("https://divezuz.app/download/"),
                 std::string("Download from divezuz.app"));
    }

    void sheetStaysAndReturnDownloads() {
        std::vector<QUrl> opened;
        PromptServices services;
        services.downloadPage = "https://127.0.0.1:8443/download/";
        services.openUrl = [&](const QUrl& url) { opened.push_back(url); };
        auto requirement = UpdateRequirement{"200", std::string("2.1")};
        ForcedUpdateSheet sheet(requirement, std::string("2.0"), services);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QCOMPARE(sheet.message()->text(),
                 QStringLiteral("This version of Divezuz (2.0) is no longer supported. "
                                "Update to Divezuz 2.1 to keep streaming."));
        QCOMPARE(sheet.download()->text(), QStringLiteral("Download from 127.0.0.1:8443"));
        apptest::saveScreenshot(sheet, QStringLiteral("update-sheet"));
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QVERIFY(sheet.isVisible());
        sheet.close();
        QVERIFY(sheet.isVisible());
        QTest::keyClick(&sheet, Qt::Key_Return);
        QCOMPARE(opened.size(), std::size_t(1));
        QCOMPARE(opened[0].toString(), QStringLiteral("https://127.0.0.1:8443/download/"));
    }

    void bannerByStatus() {
        for (bool fakeLive : {false, true}) {
            testing::TempDir folder;
            qt::QtMainQueue queue;
            AppModelOptions options;
            options.launch.fresh = true;
            options.launch.freshRoot = folder.path();
            if (fakeLive) options.launch.fakeLive = "";
            options.installedBuild = "100";
            options.renderer = ImageContext::Renderer::cpu;
            auto model = AppModel::make(queue, std::move(options));
            {
                qt::QtAppModel qtModel(model);
                ForcedUpdateBanner banner(qtModel);
                banner.resize(700, 40);
                QVERIFY(banner.isHidden());
                model->setUpdateRequirement(UpdateRequirement{"200", std::string("2.1")});
                if (fakeLive) {
                    QVERIFY(model->updateStatus().kind == ForcedUpdate::Status::Kind::deferred);
                    QTRY_VERIFY(banner.isVisible());
                    QVERIFY(QTest::qWaitForWindowExposed(&banner));
                    QVERIFY(banner.text()->text().startsWith(
                        QStringLiteral("Divezuz needs an update. You can finish this stream")));
                    // As tall as its wrapped text asks at this width, the way the window's layout gives it.
                    banner.resize(700, std::max(40, banner.layout()->totalHeightForWidth(700)));
                    QTest::qWait(50);
                    apptest::saveScreenshot(banner, QStringLiteral("update-banner"));
                } else {
                    QVERIFY(model->updateStatus().kind == ForcedUpdate::Status::Kind::required);
                    QVERIFY(banner.isHidden());
                }
            }
            model->shutdown();
        }
    }
};

DIVEZUZ_APP_SUITE(UpdateSheetTest);
#include "UpdateSheetTest.moc"
