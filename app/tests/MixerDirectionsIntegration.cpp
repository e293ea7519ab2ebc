// The mixer rows and the audio properties sheet under each visual direction (read once per process),
// each in a child of its own, in light and dark.
#include "AppTestSupport.h"

#include <QTest>

#include <filesystem>

using namespace divezuz;

namespace {

void mixerGallery(const QString& direction) {
    QByteArray output;
    QVERIFY2(apptest::runChildUnderDirection(direction, {QStringLiteral("MixerGallery")}, 300000, output),
             output.constData());
    for (const char* appearance : {"light", "dark"})
        for (const char* piece : {"wide", "compact", "properties"})
            QVERIFY(
                std::filesystem::exists(apptest::screenshotDir() / ("mixer-" + direction.toStdString() + "-" +
                                                                    appearance + "-" + piece + ".png")));
}

} // namespace

class MixerDirectionsIntegration : public QObject {
    Q_OBJECT
private slots:
    void departures() { mixerGallery(QStringLiteral("departures")); }
    void marquee() { mixerGallery(QStringLiteral("marquee")); }
    void feed() { mixerGallery(QStringLiteral("feed")); }
};

DIVEZUZ_APP_SUITE(MixerDirectionsIntegration);
#include "MixerDirectionsIntegration.moc"
