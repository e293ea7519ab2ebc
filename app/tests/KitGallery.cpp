// Renders the kit under the direction this process was started with, in both appearances, and saves
// kit-<direction>-<light|dark>.png. KitIntegration runs it once per direction in a child process,
// since a process keeps the direction it chose first.
#include "KitGallery.h"

#include "AppTestSupport.h"

#include "app/kit/AddDestinationGrid.h"
#include "app/kit/Appearance.h"
#include "app/kit/BrandIcon.h"
#include "app/kit/EmptyStateView.h"
#include "app/kit/KitButton.h"
#include "app/kit/LiveViews.h"
#include "app/kit/SmallViews.h"
#include "app/kit/StatePill.h"
#include "app/kit/Surface.h"
#include "app/kit/Theme.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TempDir.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using namespace divezuz;
using namespace divezuz::kit;

namespace divezuz::apptest {

KitGalleryWindow::KitGalleryWindow() {
    setWindowTitle(QStringLiteral("Kit"));
    setAutoFillBackground(true);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(24, 24, 24, 24);
    page->setSpacing(14);

    auto* title = new QLabel(QString::fromLatin1(Theme::direction().name.data()), this);
    title->setFont(Theme::font(ThemeFont::title));
    page->addWidget(title);
    auto* status = new QLabel(
        Theme::type().statusUppercase ? QStringLiteral("OFF AIR") : QStringLiteral("Off air"), this);
    status->setFont(Theme::font(ThemeFont::status));
    page->addWidget(status);

    page->addWidget(new SectionHeader(QStringLiteral("Buttons"), this));
    auto* buttons = new QHBoxLayout;
    primary = new PrimaryButton(QStringLiteral("Go Live"), ThemeColor::accentFill, ThemeColor::onAccent,
                                false, this);
    pressedPrimary = new PrimaryButton(QStringLiteral("Pressed"), ThemeColor::accentFill,
                                       ThemeColor::onAccent, false, this);
    disabledPrimary = new PrimaryButton(QStringLiteral("Disabled"), ThemeColor::accentFill,
                                        ThemeColor::onAccent, false, this);
    disabledPrimary->setEnabled(false);
    buttons->addWidget(primary);
    buttons->addWidget(pressedPrimary);
    buttons->addWidget(disabledPrimary);
    buttons->addWidget(new PrimaryButton(QStringLiteral("End Stream"), ThemeColor::liveFill,
                                         ThemeColor::onLive, false, this));
    buttons->addWidget(new OutlineButton(QStringLiteral("Record"), ThemeColor::accent, false, this));
    buttons->addWidget(new RowActionButton(QStringLiteral("Restart"), ThemeColor::accent, this));
    buttons->addStretch();
    page->addLayout(buttons);
    page->addWidget(new PrimaryButton(QStringLiteral("Wide primary"), ThemeColor::accentFill,
                                      ThemeColor::onAccent, true, this));
    page->addWidget(new Hairline(this));

    page->addWidget(new SectionHeader(QStringLiteral("Live and states"), this));
    auto* pills = new QHBoxLayout;
    pills->addWidget(new LivePill(QDateTime::currentDateTimeUtc().addSecs(-3725), false, this));
    pills->addWidget(new LivePill(std::nullopt, true, this));
    for (const OutputState& state :
         {OutputState::idle(), OutputState::connecting(), OutputState::live(), OutputState::congested(),
          OutputState::stalled(), OutputState::reconnecting(2, 2.0), OutputState::failed("x"),
          OutputState::stopped()}) {
        pills->addWidget(new StatePill(state, Health::green, this));
    }
    pills->addWidget(new Chip(QStringLiteral("5470 kbps"), ThemeColor::good, this));
    pills->addWidget(new Chip(QStringLiteral("4.2%"), ThemeColor::warn, this));
    pills->addStretch();
    page->addLayout(pills);

    page->addWidget(new SectionHeader(QStringLiteral("Surfaces and brands"), this));
    auto* surfaces = new QHBoxLayout;
    for (SurfaceLevel level : {SurfaceLevel::panel, SurfaceLevel::card, SurfaceLevel::raised}) {
        auto* surface = new Surface(level, std::nullopt, this);
        surface->setFixedSize(140, 70);
        if (level == SurfaceLevel::card) {
            card = surface;
        }
        surfaces->addWidget(surface);
    }
    for (Platform platform : allPlatforms) {
        surfaces->addWidget(new BrandIcon(platform, 40, this));
    }
    surfaces->addStretch();
    page->addLayout(surfaces);

    auto* lower = new QHBoxLayout;
    auto* grid = new AddDestinationGrid([](Platform) {}, 150, 8, this);
    grid->setFixedWidth(520);
    lower->addWidget(grid, 0, Qt::AlignTop);
    auto* empty = new EmptyStateView(
        QStringLiteral("dot.radiowaves.left.and.right"), QStringLiteral("No destinations"),
        QStringLiteral("Add a platform to stream to. Each destination gets its own "
                       "key, kept in your keyring."),
        new OutlineButton(QStringLiteral("Add Destination"), ThemeColor::accent, false), this);
    empty->setFixedWidth(340);
    lower->addWidget(empty, 0, Qt::AlignTop);
    lower->addStretch();
    page->addLayout(lower);
    page->addStretch();
}

} // namespace divezuz::apptest

class KitGallery : public QObject {
    Q_OBJECT
private slots:
    void screenshotsInBothAppearances() {
        testing::TempDir dir;
        UserDefaults defaults(dir / "defaults.json");
        Appearance appearance(defaults);
        apptest::KitGalleryWindow window;
        window.resize(1280, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QString id = QString::fromLatin1(toString(Theme::direction().id).data());
        for (bool dark : {false, true}) {
            appearance.apply(dark ? AppearanceSetting::dark : AppearanceSetting::light);
            // Hold one button down so the pressed state is in the picture.
            QTest::mousePress(window.pressedPrimary, Qt::LeftButton);
            QTest::qWait(300);
            QImage shot =
                apptest::saveScreenshot(window, QStringLiteral("kit-%1-%2").arg(id, dark ? "dark" : "light"));
            QTest::mouseRelease(window.pressedPrimary, Qt::LeftButton);
            // The pictures carry the tokens: window background and the primary button's fill.
            const Palette& palette = dark ? Theme::direction().dark : Theme::direction().light;
            QCOMPARE(shot.pixelColor(4, 4).rgb() & 0xFFFFFF, palette.window);
            QPoint inButton = window.primary->mapTo(&window, QPoint(8, window.primary->height() / 2));
            QCOMPARE(shot.pixelColor(inButton).rgb() & 0xFFFFFF, palette.accentFill);
            QPoint inDisabled =
                window.disabledPrimary->mapTo(&window, QPoint(8, window.disabledPrimary->height() / 2));
            QCOMPARE(shot.pixelColor(inDisabled).rgb() & 0xFFFFFF, palette.cardRaised);
        }
    }
};

DIVEZUZ_APP_SUITE(KitGallery);
#include "KitGallery.moc"
