// Texts shown whole: every row label of each video filter's editor and the transition duration field at
// the ends of its range, measured against the room the widget gives its text. Screenshots of the chroma
// key editor and the duration field at 1500 ms.
#include "AppTestSupport.h"

#include "VavirAzozuzOda/model/FilterKind.h"
#include "VavirAzozuzOda/model/FilterSpec.h"
#include "app/filters/VideoFilterEditor.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/shell/Studio.h"
#include "app/studio/TransitionPicker.h"
#include "tests/support/TempDir.h"

#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>

using namespace divezuz;

namespace {

/// The width a line edit draws its text in: inside its frame, padding and text margins, less the two
/// pixels it keeps on each side.
int textRoom(QLineEdit& edit) {
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.rect = edit.contentsRect();
    option.lineWidth =
        edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
    option.state |= QStyle::State_Sunken;
    const QRect inside = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    return inside.marginsRemoved(edit.textMargins()).width() - 2 * 2;
}

/// Empty when every single-line label under `root` shows its whole text; otherwise the ones cut short.
QStringList cutLabels(QWidget& root) {
    QStringList cut;
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->wordWrap() || label->text().isEmpty() ||
            Qt::mightBeRichText(label->text()))
            continue;
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        if (needed > label->contentsRect().width())
            cut << QStringLiteral("“%1” needs %2 px, has %3")
                       .arg(label->text())
                       .arg(needed)
                       .arg(label->contentsRect().width());
    }
    return cut;
}

} // namespace

class WholeTextsIntegration : public QObject {
    Q_OBJECT
private slots:
    void everyVideoFilterEditorShowsItsLabelsWhole() {
        for (FilterKind kind : allFilterKinds) {
            const FilterSpec filter(kind);
            filters::VideoFilterEditor editor(
                filter, [](std::string, std::optional<std::string>, std::function<void(FilterSpec&)>) {},
                [] {}, [] {});
            editor.show();
            QVERIFY(QTest::qWaitForWindowExposed(&editor));
            const QStringList cut = cutLabels(editor);
            QVERIFY2(cut.isEmpty(), qPrintable(QString::fromUtf8(displayName(kind).data()) +
                                               QStringLiteral(": ") + cut.join(QStringLiteral("; "))));
            if (kind == FilterKind::chromaKey) {
                QTest::qWait(100);
                apptest::saveScreenshot(editor, QStringLiteral("text-fit-chroma-key-editor"));
            }
        }
    }

    void theTransitionDurationShowsEveryDigit() {
        testing::TempDir root;
        auto studio = apptest::freshStudio(root);
        AppModel& m = studio->model();
        studio::TransitionPicker picker(studio->qtModel());
        SceneCollection c = m.collection();
        c.transitions.current.kind = TransitionKind::fade;
        m.setCollectionUnrecorded(c);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        auto* field = picker.findChild<QWidget*>(QStringLiteral("transitionDuration"));
        QVERIFY(field && field->isVisible());
        auto* edit = field->findChild<QLineEdit*>(QStringLiteral("numberFieldEdit"));
        QVERIFY(edit);
        for (std::int64_t ms : {50, 1500, 5000}) {
            c = m.collection();
            c.transitions.current.durationMs = ms;
            m.setCollectionUnrecorded(c);
            QCOMPARE(edit->text(), QString::number(ms));
            const int needed = edit->fontMetrics().horizontalAdvance(edit->text());
            QVERIFY2(needed <= textRoom(*edit), qPrintable(QStringLiteral("%1 needs %2 px, has %3")
                                                               .arg(edit->text())
                                                               .arg(needed)
                                                               .arg(textRoom(*edit))));
            if (ms == 1500) {
                QTest::qWait(100);
                apptest::saveScreenshot(picker, QStringLiteral("text-fit-transition-duration"));
            }
        }
    }
};

DIVEZUZ_APP_SUITE(WholeTextsIntegration);
#include "WholeTextsIntegration.moc"
