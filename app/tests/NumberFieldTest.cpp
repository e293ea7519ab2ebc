// The number field as a user drives it: typed text with commas, units and junk, clamping, arrow keys
// with and without Shift and held down, scrubbing the label, focus leaving the field.
#include "AppTestSupport.h"

#include "app/kit/NumberField.h"
#include "app/kit/NumberFieldRules.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <vector>

using namespace divezuz;
using namespace divezuz::kit;

namespace {

/// A field whose caller applies every reported value, as the inspector does.
struct Harness {
    // Values in the order they were reported. Tests compare the whole list, so an extra report
    // fails as surely as a missing one.
    std::vector<double> reports;
    // The window is the field's parent and deletes it. Being declared after reports, the window is
    // destroyed first, which keeps the list alive for a report made while the field goes.
    NumberField* field;
    QWidget window;

    Harness(NumberFieldSpec spec, double value) {
        field = new NumberField(std::move(spec), value, {}, &window);
        field->setOnChange([this](double v) {
            reports.push_back(v);
            field->setValue(v);
        });
        auto* other = new QLineEdit(&window);
        other->setObjectName(QStringLiteral("elsewhere"));
        other->move(0, 40);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window);
    }
    void type(const QString& text) {
        field->lineEdit()->setFocus();
        field->lineEdit()->selectAll();
        // Clearing first makes an empty text testable: keyClicks with "" sends no key, so the old
        // text would otherwise stay and Return would commit it.
        QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
        QTest::keyClicks(field->lineEdit(), text);
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    }
    // Each entry is a distance from the press at x = 5, not from the move before. The list must
    // not be empty, because the release is sent at its last entry.
    void scrub(std::vector<double> xs) {
        QLabel* label = field->labelWidget();
        auto send = [&](QEvent::Type type, double x, Qt::MouseButton button, Qt::MouseButtons held) {
            QPointF at(x, 5);
            QMouseEvent event(type, at, label->mapToGlobal(at), button, held, Qt::NoModifier);
            QApplication::sendEvent(label, &event);
        };
        send(QEvent::MouseButtonPress, 5, Qt::LeftButton, Qt::LeftButton);
        for (double x : xs)
            send(QEvent::MouseMove, 5 + x, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, 5 + xs.back(), Qt::LeftButton, Qt::NoButton);
    }
};

NumberFieldSpec spec(int decimals, std::optional<NumberFieldRules::Range> range = std::nullopt) {
    NumberFieldSpec s;
    s.label = QStringLiteral("X");
    s.unit = QStringLiteral("px");
    s.decimals = decimals;
    s.range = range;
    s.labelWidth = 14;
    return s;
}

} // namespace

class NumberFieldTest : public QObject {
    Q_OBJECT
private slots:
    void rules() {
        using namespace NumberFieldRules;
        struct Row {
            const char* text;
            std::optional<double> value;
        };
        // A comma and a point both serve as the decimal mark, and spaces and the unit are dropped.
        // Text that leaves no single plain number gives no value, and neither does "inf", which
        // strtod would accept.
        for (Row row :
             {Row{"1,5", 1.5}, Row{"12px", 12}, Row{"+3", 3}, Row{"5.", 5}, Row{".5", 0.5}, Row{"-0.5", -0.5},
              Row{" 1 000 ", 1000}, Row{"", std::nullopt}, Row{"-", std::nullopt}, Row{".", std::nullopt},
              Row{"1.2.3", std::nullopt}, Row{"1-2", std::nullopt}, Row{"inf", std::nullopt}})
            QVERIFY2(parsed(row.text) == row.value, row.text);
        QCOMPARE(formatted(12.345, 1), std::string("12.3"));
        QCOMPARE(formatted(-0.25, 2), std::string("-0.25"));
        QCOMPARE(formatted(std::nan(""), 0), std::string("—"));
        // Two points of movement make one step, and a half rounds away from zero: 3 points are 1.5
        // steps and give 2, and -1 gives -1.
        QCOMPARE(scrubSteps(1), 1L);
        QCOMPARE(scrubSteps(3), 2L);
        QCOMPARE(scrubSteps(4), 2L);
        QCOMPARE(scrubSteps(-1), -1L);
    }

    void typedTextIsCleanedClampedAndShownAtItsDecimals() {
        Harness h(spec(1), 0);
        QCOMPARE(h.field->text(), QStringLiteral("0.0"));
        h.type(QStringLiteral("1,5"));
        h.type(QStringLiteral("12px"));
        h.type(QStringLiteral("+3"));
        h.type(QStringLiteral("12.345"));
        // The caller gets 12.345 in full though the field shows 12.3: the decimals limit the
        // display, not the typed value.
        QCOMPARE(h.reports, (std::vector<double>{1.5, 12, 3, 12.345}));
        QCOMPARE(h.field->text(), QStringLiteral("12.3"));
        for (const char* junk : {"", "-", ".", "1.2.3"})
            h.type(QString::fromLatin1(junk));
        QCOMPARE(h.reports.size(), std::size_t(4));
        QCOMPARE(h.field->text(), QStringLiteral("12.3"));

        Harness clamped(spec(0, NumberFieldRules::Range{0, 100}), 50);
        clamped.type(QStringLiteral("500"));
        QCOMPARE(clamped.reports, std::vector<double>{100});
        QCOMPARE(clamped.field->text(), QStringLiteral("100"));
        // At 100 the step up is clamped to the same value, and an unchanged value is not reported.
        QTest::keyClick(clamped.field->lineEdit(), Qt::Key_Up);
        QCOMPARE(clamped.reports.size(), std::size_t(1));
    }

    void arrowsStepOncePerPressAndTenWithShift() {
        Harness h(spec(0), 10);
        h.field->lineEdit()->setFocus();
        QTest::keyClick(h.field->lineEdit(), Qt::Key_Up, Qt::ShiftModifier);
        QTest::keyClick(h.field->lineEdit(), Qt::Key_Down);
        // The last argument marks the press as auto-repeat, as from a key held down. It must add
        // nothing, so the list ends at 19.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(h.field->lineEdit(), &repeat);
        QCOMPARE(h.reports, (std::vector<double>{20, 19}));
    }

    void scrubbingCountsFromTheStartOfTheDrag() {
        Harness h(spec(0), 10);
        // From 10, these distances give 1, 2, 2, 0 and -1 steps. The 4 leads to 12 again and is
        // not reported twice, so five moves make four reports.
        h.scrub({1, 3, 4, 0, -1});
        QCOMPARE(h.reports, (std::vector<double>{11, 12, 10, 9}));
        QCOMPARE(h.field->labelWidget()->cursor().shape(), Qt::SizeHorCursor);
        // The next drag starts from the value the caller applied.
        h.scrub({2});
        QCOMPARE(h.reports.back(), 10.0);
    }

    void focusLeavingCommitsAndOutsideValuesWaitForIt() {
        Harness h(spec(1), 12.345);
        QCOMPARE(h.field->text(), QStringLiteral("12.3"));
        h.field->lineEdit()->setFocus();
        QTRY_VERIFY(h.field->lineEdit()->hasFocus());
        h.window.findChild<QLineEdit*>(QStringLiteral("elsewhere"))->setFocus();
        // Nothing was typed, yet leaving commits the text as shown, so 12.345 becomes 12.3.
        QTRY_COMPARE(h.reports, std::vector<double>{12.3});

        h.field->lineEdit()->setFocus();
        h.field->lineEdit()->selectAll();
        QTest::keyClicks(h.field->lineEdit(), QStringLiteral("7"));
        // A value from outside does not replace text being typed: 99 stays unseen, and the 7 is
        // reported once the focus leaves.
        h.field->setValue(99);
        QCOMPARE(h.field->text(), QStringLiteral("7"));
        h.window.findChild<QLineEdit*>(QStringLiteral("elsewhere"))->setFocus();
        QTRY_COMPARE(h.reports.back(), 7.0);

        NumberFieldSpec quiet = spec(0);
        quiet.label = QStringLiteral("W");
        Harness tip(quiet, 1);
        QCOMPARE(tip.field->toolTip(), QStringLiteral("W"));
        QCOMPARE(tip.field->lineEdit()->accessibleName(), QStringLiteral("W"));
    }
};

DIVEZUZ_APP_SUITE(NumberFieldTest);
#include "NumberFieldTest.moc"
