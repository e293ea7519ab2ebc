// Hex colour text in and out, the colour well's rule for what a pick writes, and the rounding by
// which a number field edits an integer setting.
#include "AppTestSupport.h"

#include "app/props/HexColor.h"
#include "app/props/HexColorWell.h"
#include "app/props/IntegerRounding.h"

#include <QColorDialog>
#include <QTest>

#include <cmath>
#include <limits>
#include <vector>

using namespace divezuz;
using namespace divezuz::props;

namespace {

constexpr RGBAColor fallback{0.25, 0.5, 0.75, 1};
constexpr RGBAColor orange{1, 136 / 255.0, 0, 1};

} // namespace

class HexColorTest : public QObject {
    Q_OBJECT
private slots:
    void hexTextIsReadStrictly() {
        struct Row {
            const char* text;
            RGBAColor color;
        };
        for (const Row& row : {Row{"#FF8800", orange}, Row{"ff8800", orange},
                               Row{" #ff880080\t", {1, 136 / 255.0, 0, 128 / 255.0}}, Row{"#F80", fallback},
                               Row{"##FF8800", fallback}, Row{"#GG8800", fallback}, Row{"0xFF8800", fallback},
                               Row{"#0xFF8800", fallback}, Row{"#+F8800", fallback}, Row{"#-F8800", fallback},
                               Row{"#FF 8800", fallback}, Row{"", fallback}, Row{"#FF8800\n", fallback}})
            QVERIFY2(colorFromHex(row.text, fallback) == row.color, row.text);
        QVERIFY(colorFromHex(std::nullopt, fallback) == fallback);
    }

    void colourIsWrittenAsNineUpperCaseCharacters() {
        double nan = std::numeric_limits<double>::quiet_NaN();
        struct Row {
            RGBAColor color;
            const char* hex;
        };
        for (const Row& row : {Row{{1, 0.5, 0, 1}, "#FF8000FF"}, Row{{1.4, -0.2, nan, 2}, "#FF0000FF"},
                               Row{{0, 0, 0, 0}, "#00000000"}, Row{{0.999, 0.002, 0.5, 0.6}, "#FF018099"}})
            QCOMPARE(hexString(row.color), std::string(row.hex));
        // A six-digit text read in is written back with its alpha digits.
        QCOMPARE(hexString(colorFromHex("#00ff00", fallback)), std::string("#00FF00FF"));
    }

    void aPickWritesOnlyWhatDiffersFromTheStoredText() {
        RGBAColor green{0, 1, 0, 1};
        QVERIFY(!hexToWrite(green, std::string("#00ff00ff")));
        QCOMPARE(hexToWrite(green, std::string("#00ff00")).value_or(""), std::string("#00FF00FF"));
        QCOMPARE(hexToWrite(green, std::nullopt).value_or(""), std::string("#00FF00FF"));

        // The well itself: the shared dialog writes to the well that opened it, and to nothing once
        // that well is gone.
        std::optional<std::string> stored = "#00ff00";
        std::vector<std::string> writes;
        auto* well = new HexColorWell([&] { return stored; },
                                      [&](const std::string& hex) {
                                          writes.push_back(hex);
                                          stored = hex;
                                      },
                                      fallback);
        QCOMPARE(well->hexText(), QStringLiteral("#00FF00"));
        // The same green picked again still replaces the six-digit text.
        well->pick({0, 1, 0, 1});
        QCOMPARE(writes, std::vector<std::string>{"#00FF00FF"});
        well->pick({0, 1, 0, 1});
        // Opening shows the well's colour without writing it back.
        well->openDialog();
        QCOMPARE(writes.size(), std::size_t(1));
        // The dialog may pass through the colour and then its alpha: each step is written.
        HexColorWell::dialog()->setCurrentColor(QColor(255, 0, 0, 128));
        QVERIFY(writes.size() >= 2);
        QCOMPARE(writes.back(), std::string("#FF000080"));
        std::size_t written = writes.size();
        delete well;
        HexColorWell::dialog()->setCurrentColor(QColor(0, 0, 255));
        QCOMPARE(writes.size(), written);
        HexColorWell::dialog()->close();

        stored.reset();
        HexColorWell empty([&] { return stored; }, [](const std::string&) {}, fallback);
        QCOMPARE(empty.hexText(), QStringLiteral("—"));
    }

    void integerSettingsRoundHalfAwayFromZero() {
        struct Row {
            double value;
            std::optional<std::int64_t> stored;
        };
        for (const Row& row :
             {Row{2.5, 3}, Row{-2.5, -3}, Row{1919.4, 1919}, Row{1919.6, 1920},
              Row{std::nan(""), std::nullopt}, Row{1e300, std::nullopt},
              Row{-std::numeric_limits<double>::infinity(), std::nullopt},
              Row{9223372036854775808.0, std::nullopt}, Row{-9223372036854775808.0, INT64_MIN}})
            QVERIFY2(roundedInteger(row.value) == row.stored, qPrintable(QString::number(row.value)));
    }
};

DIVEZUZ_APP_SUITE(HexColorTest);
#include "HexColorTest.moc"
