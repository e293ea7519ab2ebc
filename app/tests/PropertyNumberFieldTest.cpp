// The properties sheet's number field as a user types into it and clicks its stepper: clamping,
// junk, fractions shown at the field's digits, the user's locale, and writes only of changes.
#include "AppTestSupport.h"

#include "app/props/PropertyNumberField.h"

#include <QLineEdit>
#include <QLocale>
#include <QTest>

#include <vector>

using namespace divezuz;
using namespace divezuz::props;

namespace {

/// A field whose writes are applied back, as the sheet does through the model.
struct Harness {
    // Holds each value the field hands to its write callback, in order. The tests compare the
    // whole list, so a repeated or needless write fails them as surely as a wrong value. Declared
    // before the window, it outlives the field that writes to it.
    std::vector<double> writes;
    QWidget window;
    PropertyNumberField* field;

    // The write callback captures this, so a harness has to stay where it was built; the tests
    // make it in place and never copy or move it.
    Harness(PropertyNumberSpec spec, double value) {
        field = new PropertyNumberField(
            spec,
            [this](double v) {
                writes.push_back(v);
                // Feeding the value back brings no second write: one typed number leaves one entry
                // in the list.
                field->setValue(v);
            },
            &window);
        field->setValue(value);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        // Only an active window gives its child keyboard focus when setFocus() is called.
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window);
    }
    QLineEdit* edit() { return field->findChild<QLineEdit*>(); }
    // Replaces the text as a user would and commits it with Return. An empty string leaves the
    // field blank at that moment, which is how the tests reach the blank-input case.
    void type(const QString& text) {
        field->setFocus();
        edit()->selectAll();
        QTest::keyClick(edit(), Qt::Key_Backspace);
        QTest::keyClicks(edit(), text);
        QTest::keyClick(edit(), Qt::Key_Return);
    }
};

// Whole numbers from 1 to 7680 in steps of 1, with no digits after the decimal point.
PropertyNumberSpec sizes() {
    return {{1, 7680}, 1, 0, 64};
}

} // namespace

class PropertyNumberFieldTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function. The default locale belongs to the whole process, so the
    // German one set below would otherwise leak into later tests.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void typedValuesAreClampedAndShownAtTheFieldsDigits() {
        struct Row {
            const char* typed;
            std::vector<double> writes;
            const char* shown;
        };
        // Clamped input writes the bound: 99999 becomes 7680 and 0 becomes 1. Rounding touches
        // only the display, so 12.6 is written whole and shown as 13. Junk, blank and unchanged
        // input write nothing and bring back 500.
        for (const Row& row : {Row{"99999", {7680}, "7680"}, Row{"0", {1}, "1"}, Row{"abc", {}, "500"},
                               Row{"12.6", {12.6}, "13"}, Row{"500", {}, "500"}, Row{"", {}, "500"}}) {
            Harness h(sizes(), 500);
            h.type(QString::fromLatin1(row.typed));
            QVERIFY2(h.writes == row.writes, row.typed);
            QCOMPARE(h.edit()->text(), QString::fromLatin1(row.shown));
        }
    }

    void theUsersLocaleReadsAndShowsTheNumber() {
        // Set before the harness exists, so the field is built and first filled under German
        // rules.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        Harness h({{0, 3600}, 0.5, 1, 64}, 5);
        h.type(QStringLiteral("12,6"));
        QCOMPARE(h.writes, std::vector<double>{12.6});
        QCOMPARE(h.edit()->text(), QStringLiteral("12,6"));
        // No group separator, trailing zeros dropped.
        h.field->setValue(1234);
        QCOMPARE(h.edit()->text(), QStringLiteral("1234"));
        h.field->setValue(0.7);
        QCOMPARE(h.edit()->text(), QStringLiteral("0,7"));
    }

    void theStepperStopsAtTheBoundsWithoutWriting() {
        Harness h(sizes(), 7679);
        h.field->setFocus();
        // One step from 7679 lands on the upper bound, 7680, and is written. The direct stepBy(1)
        // below would pass it, so the count of writes stays at 1.
        QTest::keyClick(h.edit(), Qt::Key_Up);
        QCOMPARE(h.writes, std::vector<double>{7680});
        QVERIFY(!(h.field->stepEnabled() & QAbstractSpinBox::StepUpEnabled));
        h.field->stepBy(1);
        QCOMPARE(h.writes.size(), std::size_t(1));
        h.field->stepBy(-1);
        QCOMPARE(h.writes.back(), 7679.0);
    }

    void aStoredValueOutsideTheRangeIsShownUnchanged() {
        Harness h({{0, 400}, 1, 0, 64}, 500);
        QCOMPARE(h.edit()->text(), QStringLiteral("500"));
        QVERIFY(h.writes.empty());
        // A step up from 500 is clamped into 0 to 400, so the value falls to 400. Only this step
        // writes; showing the stored 500 did not.
        h.field->stepBy(1);
        QCOMPARE(h.writes, std::vector<double>{400});
    }
};

DIVEZUZ_APP_SUITE(PropertyNumberFieldTest);
#include "PropertyNumberFieldTest.moc"
