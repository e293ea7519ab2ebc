// The text section's rules apart from any window: the style shown and the style a first write starts
// from, attaching a followed file, and the face a family change lands on.
#include "AppTestSupport.h"

#include "app/props/TextStyleRules.h"

#include <QTest>

using namespace divezuz;
using namespace divezuz::props;

class PropertiesRulesTest : public QObject {
    Q_OBJECT
private slots:
    void aSourceWithoutStyleShowsTheDefaultAndWritesItsName() {
        SourceDescriptor source(Uuid::random(), "Lower third", SourceKind::text);
        TextStyle shown = shownStyle(&source);
        QCOMPARE(shown.text, std::string());
        QCOMPARE(shown.fontSize, 64.0);
        QCOMPARE(shown.colorHex, std::string("#FFFFFF"));
        QCOMPARE(shown.backgroundHex.value_or(""), std::string("#00000099"));
        QVERIFY(shownStyle(nullptr) == shown);
        TextStyle edited = styleToEdit(source);
        QCOMPARE(edited.text, std::string("Lower third"));
        QCOMPARE(edited.backgroundHex.value_or(""), std::string("#00000099"));

        applyTextFile(source, FileRef("/home/me/now playing.txt"));
        QVERIFY(source.text->usesFile());
        QCOMPARE(source.text->text, std::string("Lower third"));
    }

    void aFamilyChangeKeepsTheFaceStyleOrPrefersBold() {
        std::vector<FontMember> nimbus = {{"NimbusSans-Regular", "Regular", 5},
                                          {"NimbusSans-Bold", "Bold", 9},
                                          {"NimbusSans-Italic", "Italic", 5}};
        std::vector<FontMember> dejavu = {{"DejaVuSans", "Book", 5}, {"DejaVuSans-Bold", "Bold", 9}};
        std::vector<FontMember> plain = {{"Plain-Light", "Light", 3}, {"Plain-Regular", "Regular", 5}};
        std::vector<FontMember> odd = {{"Odd-Thin", "Thin", 2}};
        struct Row {
            const std::vector<FontMember>* members;
            std::optional<std::string> style;
            std::optional<std::string> face;
        };
        for (const Row& row :
             {Row{&nimbus, "Italic", "NimbusSans-Italic"}, Row{&dejavu, "Italic", "DejaVuSans-Bold"},
              Row{&plain, "Italic", "Plain-Regular"}, Row{&odd, std::nullopt, "Odd-Thin"},
              Row{&nimbus, std::nullopt, "NimbusSans-Bold"}})
            QVERIFY(faceForFamilyChange(*row.members, row.style) == row.face);
        QVERIFY(!faceForFamilyChange({}, "Bold"));
    }
};

DIVEZUZ_APP_SUITE(PropertiesRulesTest);
#include "PropertiesRulesTest.moc"
