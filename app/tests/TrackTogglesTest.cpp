// The track chips: which are lit, what a press writes, their words and the compact form.
#include "AppTestSupport.h"

#include "app/kit/TrackChipRules.h"
#include "app/kit/TrackToggles.h"

#include <QAbstractButton>
#include <QTest>

using namespace divezuz;
using namespace divezuz::kit;

class TrackTogglesTest : public QObject {
    Q_OBJECT
private slots:
    void toggling() {
        TrackMask oneThree{TrackMask::track(1), TrackMask::track(3)};
        // A press flips just the pressed track and leaves the others alone: 3 was lit and goes
        // out, 2 below was dark and joins 1 and 3.
        QVERIFY(toggledTrack(oneThree, 3) == TrackMask::track(1));
        QVERIFY(toggledTrack(oneThree, 2) ==
                (TrackMask{TrackMask::track(1), TrackMask::track(2), TrackMask::track(3)}));
        // The last lit track may be removed too, which leaves an empty mask.
        QVERIFY(toggledTrack(TrackMask::track(1), 1).isEmpty());
        QCOMPARE(trackChipTooltip(2, true), std::string("Track 2: on — click to remove"));
        QCOMPARE(trackChipTooltip(5, false), std::string("Track 5: off — click to add"));
        QCOMPARE(trackChipAccessibleName(4, false), std::string("Track 4 off"));
    }

    void chips() {
        TrackToggles toggles(false);
        TrackMask written;
        // Keeps only the mask of the latest edit, so each check below sees what the press just
        // before it wrote.
        QObject::connect(&toggles, &TrackToggles::maskEdited, [&](TrackMask mask) { written = mask; });
        toggles.setMask(TrackMask{TrackMask::track(1), TrackMask::track(3)});
        toggles.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toggles));
        QCOMPARE(toggles.chip(3)->accessibleName(), QStringLiteral("Track 3 on"));
        QCOMPARE(toggles.chip(2)->accessibleName(), QStringLiteral("Track 2 off"));
        QCOMPARE(toggles.chip(1)->size(), QSize(22, 20));
        QTest::mouseClick(toggles.chip(3), Qt::LeftButton);
        QVERIFY(written == TrackMask::track(1));
        // The widget carries its own mask forward: the first press left only track 1, so this one
        // empties it without another setMask. The tooltip follows at once.
        QTest::mouseClick(toggles.chip(1), Qt::LeftButton);
        QVERIFY(written.isEmpty());
        QCOMPARE(toggles.chip(1)->toolTip(), QStringLiteral("Track 1: off — click to add"));

        TrackToggles compact(true);
        compact.show();
        QVERIFY(QTest::qWaitForWindowExposed(&compact));
        QCOMPARE(compact.chip(1)->size(), QSize(16, 16));
        // QRect::right() is x + width - 1, so one more is subtracted to get the true gap. With
        // 16-pixel chips at 0 and 18 that is 18 - 15 - 1 = 2.
        QCOMPARE(compact.chip(2)->x() - compact.chip(1)->geometry().right() - 1, 2);
    }
};

DIVEZUZ_APP_SUITE(TrackTogglesTest);
#include "TrackTogglesTest.moc"
