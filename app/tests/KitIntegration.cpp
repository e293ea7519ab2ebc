// The kit on a real X server: every direction's gallery (each in a child process, because a process
// keeps the direction it chose first), clicks through a pulse ring, and an appearance flip while the
// windows are open.
#include "AppTestSupport.h"
#include "KitGallery.h"

#include "app/kit/Appearance.h"
#include "app/kit/KitButton.h"
#include "app/kit/LiveViews.h"
#include "app/kit/Surface.h"
#include "app/kit/Theme.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TempDir.h"

#include <QSignalSpy>
#include <QTest>

using namespace divezuz;
using namespace divezuz::kit;

class KitIntegration : public QObject {
    Q_OBJECT
private slots:
    void galleryPerDirection_data() {
        QTest::addColumn<QString>("direction");
        QTest::newRow("departures") << "departures";
        QTest::newRow("marquee") << "marquee";
        QTest::newRow("feed") << "feed";
    }

    void galleryPerDirection() {
        QFETCH(QString, direction);
        for (const char* appearance : {"light", "dark"}) {
            std::filesystem::remove(apptest::screenshotDir() /
                                    ("kit-" + direction.toStdString() + "-" + appearance + ".png"));
        }
        QByteArray output;
        QVERIFY2(apptest::runChildUnderDirection(direction, {QStringLiteral("KitGallery")}, 60000, output),
                 output.constData());
        for (const char* appearance : {"light", "dark"}) {
            QVERIFY(std::filesystem::exists(apptest::screenshotDir() /
                                            ("kit-" + direction.toStdString() + "-" + appearance + ".png")));
        }
    }

    void clicksPassThroughThePulseRing() {
        QWidget window;
        window.resize(200, 120);
        auto* button = new PrimaryButton(QStringLiteral("Under"), ThemeColor::accentFill,
                                         ThemeColor::onAccent, false, &window);
        button->setGeometry(20, 20, 160, 60);
        auto* dot = new LiveDot(ThemeColor::live, 20, true, &window);
        dot->setGeometry(78, 28, 44, 44);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(dot->ring() != nullptr);
        QVERIFY(dot->ring()->isRunning());
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        // A corner of the ring's square, outside the dot itself.
        QPoint onRing = dot->mapTo(&window, QPoint(3, 3));
        QCOMPARE(window.childAt(onRing), static_cast<QWidget*>(button));
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, onRing);
        QTRY_COMPARE(clicks.count(), 1);
    }

    void stillPicturesDropTheRing() {
        Theme::setReduceMotion(true);
        LiveDot still(ThemeColor::live, 7, true);
        QVERIFY(still.ring() == nullptr);
        Theme::setReduceMotion(false);
        still.refreshMotion();
        QVERIFY(still.ring() != nullptr);
    }

    void recolouringKeepsTheRingRunning() {
        LiveDot dot(ThemeColor::live, 7, true);
        dot.show();
        PulseRing* ring = dot.ring();
        // Once the ring has moved, a recolour that started it over would show.
        QTRY_VERIFY(ring->phase() > 0);
        double before = ring->phase();
        dot.setColor(QColor(0, 200, 0));
        QCOMPARE(dot.ring(), ring);
        QVERIFY(ring->isRunning());
        QVERIFY(ring->phase() >= before);
        QCOMPARE(ring->color(), QColor(0, 200, 0));
    }

    void appearanceFlipsWhileOpen() {
        testing::TempDir dir;
        UserDefaults defaults(dir / "defaults.json");
        Appearance appearance(defaults);
        appearance.apply(AppearanceSetting::light);
        Surface surface(SurfaceLevel::card, 0.0);
        surface.resize(100, 60);
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));
        QPoint middle(50, 30);
        const Direction& d = Theme::direction();
        QCOMPARE(surface.grab().toImage().pixelColor(middle).rgb() & 0xFFFFFF, d.light.card);
        QSignalSpy changed(&appearance, &Appearance::changed);
        appearance.apply(AppearanceSetting::dark);
        QCOMPARE(changed.count(), 1);
        QVERIFY(Theme::isDark());
        QCOMPARE(surface.grab().toImage().pixelColor(middle).rgb() & 0xFFFFFF, d.dark.card);
        appearance.apply(AppearanceSetting::light);
    }
};

DIVEZUZ_APP_SUITE(KitIntegration);
#include "KitIntegration.moc"
