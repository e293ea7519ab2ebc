// The main window under each visual direction, each in children of its own (the direction is read once
// per process): the gallery's states and fake live, in light and dark. One test function per direction,
// so a loaded machine spends its time budget per direction.
#include "AppTestSupport.h"

#include <QTest>

#include <filesystem>

using namespace divezuz;

namespace {

void gallery(const QString& direction) {
    // One studio per process: off air (and the rest) in one child, fake live in another.
    for (const char* run : {"states", "fakeLive"}) {
        QByteArray output;
        QVERIFY2(
            apptest::runChildUnderDirection(
                direction, {QStringLiteral("MainViewGallery"), QString::fromLatin1(run)}, 300000, output),
            output.constData());
    }
    for (const char* state :
         {"off-air", "fake-live", "recording", "portrait", "studio-mode", "blocked-notice"}) {
        for (const char* appearance : {"light", "dark"}) {
            QVERIFY(
                std::filesystem::exists(apptest::screenshotDir() / ("main-" + direction.toStdString() + "-" +
                                                                    appearance + "-" + state + ".png")));
        }
    }
}

} // namespace

class MainViewDirectionsIntegration : public QObject {
    Q_OBJECT
private slots:
    void board() { gallery(QStringLiteral("departures")); }
    void marquee() { gallery(QStringLiteral("marquee")); }
    void rail() { gallery(QStringLiteral("feed")); }
};

DIVEZUZ_APP_SUITE(MainViewDirectionsIntegration);
#include "MainViewDirectionsIntegration.moc"
