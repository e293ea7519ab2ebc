// The decibel field: its text, what typing commits, arrow steps, focus-out commits and typing kept
// while the level moves elsewhere.
#include "AppTestSupport.h"

#include "app/kit/DBField.h"
#include "app/kit/DecibelRules.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <limits>

using namespace divezuz;
using namespace divezuz::kit;

class DBFieldTest : public QObject {
    Q_OBJECT
private slots:
    void texts() {
        const std::pair<double, std::string> rows[] = {
            {0, "0.0 dB"},    {-6, "−6.0 dB"},     {3.5, "+3.5 dB"},
            {0.04, "0.0 dB"}, {-0.04, "0.0 dB"},   {-100, "−∞ dB"},
            {-96, "−∞ dB"},   {-95.9, "−95.9 dB"}, {-std::numeric_limits<double>::infinity(), "−∞ dB"},
        };
        for (const auto& [db, text] : rows)
            QCOMPARE(decibelText(db), text);
    }

    void commits() {
        struct Row {
            std::string typed;
            double lower, upper;
            std::optional<double> written;
        };
        const Row rows[] = {
            {"-3", -60, 12, -3},    {"−80 dB", -60, 12, -60}, {"30", -60, 12, 12},     {"off", -60, 12, -100},
            {"-97", -60, 12, -100}, {"-inf", -60, 12, -100},  {"-120", -60, 12, -100}, {"abc", -60, 12, {}},
            {"", -60, 12, {}},      {"5", -12, 0, 0},         {"+3", -12, 0, 0},       {"-6 dB", -60, 12, -6},
            {"−6", -60, 12, -6},    {"-6DB", -60, 12, -6},    {"  -6  ", -60, 12, -6}, {"20", -60, 12, 12},
        };
        for (const auto& row : rows)
            QVERIFY2(committedDecibels(row.typed, row.lower, row.upper) == row.written, row.typed.c_str());
    }

    void steps() {
        QCOMPARE(steppedDecibels(11.8, 0.5, -60, 12), 12.0);
        QCOMPARE(steppedDecibels(-100, -0.5, -60, 12), -60.0);
        QCOMPARE(steppedDecibels(-100, 0.5, -60, 12), -59.5);
        QCOMPARE(steppedDecibels(-96, 0.5, -60, 12), -59.5);
        QCOMPARE(steppedDecibels(12, 0.5, -60, 12), 12.0);
        QCOMPARE(steppedDecibels(-60, -0.5, -60, 12), -60.0);
    }

    void fieldOnScreen() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new DBField(-60, 12);
        auto* other = new QLineEdit;
        layout->addWidget(field);
        layout->addWidget(other);
        double bound = 0;
        QObject::connect(field, &DBField::valueEdited, [&](double db) { bound = db; });
        field->setValue(-6);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Xvfb has no window manager to hand the keyboard over.
        QApplication::setActiveWindow(&window);
        QCOMPARE(field->text(), QStringLiteral("−6.0 dB"));

        // Return commits a typed level.
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("-3"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(bound, -3.0);
        QCOMPARE(field->text(), QStringLiteral("−3.0 dB"));

        // Arrow keys step the bound level and replace the typing.
        QTest::keyClick(field, Qt::Key_Up);
        QCOMPARE(bound, -2.5);
        QCOMPARE(field->text(), QStringLiteral("−2.5 dB"));

        // A change from elsewhere while typing leaves the typing; leaving the field commits it.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("-10"));
        field->setValue(-20);
        QCOMPARE(field->text(), QStringLiteral("-10"));
        other->setFocus();
        QTRY_VERIFY(!field->hasFocus());
        QCOMPARE(bound, -10.0);
        QCOMPARE(field->text(), QStringLiteral("−10.0 dB"));

        // Not focused: an outside change shows at once.
        field->setValue(4);
        QCOMPARE(field->text(), QStringLiteral("+4.0 dB"));

        // No level: nothing written, the text snaps back.
        QSignalSpy edits(field, &DBField::valueEdited);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("abc"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(edits.count(), 0);
        QCOMPARE(field->text(), QStringLiteral("+4.0 dB"));
        // Leaving without typing writes nothing (the shown text is no edit).
        other->setFocus();
        QTRY_VERIFY(!field->hasFocus());
        QCOMPARE(edits.count(), 0);
        QCOMPARE(field->accessibleName(), QStringLiteral("Level in decibels"));
    }
};

DIVEZUZ_APP_SUITE(DBFieldTest);
#include "DBFieldTest.moc"
