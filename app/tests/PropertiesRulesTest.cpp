// The kind sections' rules apart from any window: the text style shown and the one a first write
// starts from, a followed file, the face a family change lands on (on the machine's fonts), the
// background box and ticker, the slideshow's list and folder, colour sizes and page audio.
#include "AppTestSupport.h"

#include "app/kit/NumberFieldRules.h"
#include "app/props/ColorBrowserRules.h"
#include "app/props/IntegerRounding.h"
#include "app/props/SlideshowRules.h"
#include "app/props/TextBoxRules.h"
#include "app/props/TextStyleRules.h"

#include <QTest>

using namespace divezuz;
using namespace divezuz::props;

namespace {

// Sends a typed value through the same range rule as a number field, with the range taken from the
// property's spec. It does not round; tests of whole-number fields apply roundedInteger to the
// result, so clamping comes first.
double clampedTo(double typed, const PropertyNumberSpec& spec) {
    return kit::NumberFieldRules::clamped(typed, spec.range);
}

// Reduces file references to their paths in list order, since order is what the slideshow checks
// are about.
std::vector<std::string> paths(const std::vector<FileRef>& files) {
    std::vector<std::string> out;
    for (const FileRef& file : files)
        out.push_back(file.path);
    return out;
}

} // namespace

// Each test builds its own sources, styles and settings, and the class keeps no state between
// them. Only the font picker test depends on the machine: it needs the Liberation Sans, DejaVu
// Sans and Nimbus Sans families to be installed.
class PropertiesRulesTest : public QObject {
    Q_OBJECT
private slots:
    void aSourceWithoutStyleShowsTheDefaultAndWritesItsName() {
        SourceDescriptor source(Uuid::random(), "Lower third", SourceKind::text);
        // The style shown and the style to edit differ in their text. For a source without a style
        // the shown text is empty, while the first edit starts from the source's name. The
        // background is the same in both, and a null source shows the same default.
        TextStyle shown = shownStyle(&source);
        QCOMPARE(shown.text, std::string());
        QCOMPARE(shown.fontSize, 64.0);
        QCOMPARE(shown.colorHex, std::string("#FFFFFF"));
        QCOMPARE(shown.backgroundHex.value_or(""), std::string("#00000099"));
        QVERIFY(shownStyle(nullptr) == shown);
        TextStyle edited = styleToEdit(source);
        QCOMPARE(edited.text, std::string("Lower third"));
        QCOMPARE(edited.backgroundHex.value_or(""), std::string("#00000099"));

        // The source has no stored style yet, so following a file has to create one. That style
        // begins with the source's name as its text, and setting the file leaves the text in
        // place.
        applyTextFile(source, FileRef("/home/me/now playing.txt"));
        QVERIFY(source.text->usesFile());
        QCOMPARE(source.text->text, std::string("Lower third"));
    }

    // The order of choice is the current style name, then Bold, then Regular, then whatever the
    // family has. DejaVu here has no Italic and gives Bold; Plain has neither and gives Regular
    // although Light is listed first; Odd has only Thin.
    void aFamilyChangeKeepsTheFaceStyleOrPrefersBold() {
        auto face = [](const char* postScript, const char* style) {
            // Weight and flag are the same for each face, so the choice can rest only on the
            // names.
            return FontCatalog::Face{postScript, "", style, 400, false};
        };
        std::vector<FontCatalog::Face> nimbus = {face("NimbusSans-Regular", "Regular"),
                                                 face("NimbusSans-Bold", "Bold"),
                                                 face("NimbusSans-Italic", "Italic")};
        std::vector<FontCatalog::Face> dejavu = {face("DejaVuSans", "Book"), face("DejaVuSans-Bold", "Bold")};
        std::vector<FontCatalog::Face> plain = {face("Plain-Light", "Light"),
                                                face("Plain-Regular", "Regular")};
        std::vector<FontCatalog::Face> odd = {face("Odd-Thin", "Thin")};
        struct Row {
            const std::vector<FontCatalog::Face>* members;
            std::optional<std::string> style;
            std::optional<std::string> face;
        };
        for (const Row& row :
             {Row{&nimbus, "Italic", "NimbusSans-Italic"}, Row{&dejavu, "Italic", "DejaVuSans-Bold"},
              Row{&plain, "Italic", "Plain-Regular"}, Row{&odd, std::nullopt, "Odd-Thin"},
              Row{&nimbus, std::nullopt, "NimbusSans-Bold"}})
            QVERIFY(faceForFamilyChange(*row.members, row.style) == row.face);
        // A family without faces gives no result, and the caller must handle that.
        QVERIFY(!faceForFamilyChange({}, "Bold"));
    }

    void theFontPickersWorkOnTheInstalledFonts() {
        TextStyle style("Hello", 64, "#FFFFFF");
        // The stored name is a PostScript name naming one face, and the family is looked up from
        // it among the installed fonts.
        style.fontName = "LiberationSans-Italic";
        QVERIFY(currentFamily(style) == std::optional<std::string>("Liberation Sans"));
        struct Row {
            std::string family;
            std::optional<std::string> stored;
        };
        // The default entry and an unknown family both give no stored name. The family is passed
        // as the failure message, since the same check runs for all four rows.
        for (const Row& row : {Row{"Nimbus Sans", "NimbusSans-Italic"}, // keeps "Italic"
                               Row{"DejaVu Sans", "DejaVuSans-Bold"},   // has only "Oblique": takes "Bold"
                               Row{"", std::nullopt},                   // the default entry
                               Row{"No Such Family", std::nullopt}})
            QVERIFY2(fontNameForFamily(style, row.family) == row.stored, row.family.c_str());
        // A name that is not installed exactly has no family; a family change then prefers bold.
        style.fontName = "Helvtica-Bold";
        QVERIFY(!currentFamily(style));
        QVERIFY(fontNameForFamily(style, "Nimbus Sans") == std::optional<std::string>("NimbusSans-Bold"));

        QCOMPARE(defaultFontEntry(), std::string("Default (Nimbus Sans Bold)"));
        const std::vector<std::string>& families = pickerFamilies();
        // A family that is not found gets the index families.size(). The last check therefore
        // proves that Nimbus Sans is present, and the two before it, each strictly smaller, prove
        // the same for the others as well as their order.
        auto at = [&](const char* f) { return std::ranges::find(families, std::string(f)) - families.begin(); };
        QVERIFY(at("DejaVu Sans") < at("Liberation Sans"));
        QVERIFY(at("Liberation Sans") < at("Nimbus Sans"));
        QVERIFY(at("Nimbus Sans") < std::ptrdiff_t(families.size()));
    }

    void theBoxPaddingAndRadiusFollowTheFontUntilStored() {
        struct Row {
            double fontSize;
            std::optional<double> padding, radius;
            double shownPadding, shownRadius;
        };
        // A stored padding wins over the one derived from the font size, which is 22 at 64 and 4
        // at 10. Without a stored radius the radius follows the padding shown, stored or derived:
        // a padding of 30 gives a radius of 30. A stored radius of 12 leaves the padding at 22.
        // The stored 500 is shown as it is, without a limit.
        for (const Row& row : {Row{64, {}, {}, 22, 22}, Row{10, {}, {}, 4, 4}, Row{64, 30, {}, 30, 30},
                               Row{64, {}, 12, 22, 12}, Row{64, 500, {}, 500, 500}}) {
            TextStyle style("", row.fontSize, "#FFFFFF");
            style.padding = row.padding;
            style.cornerRadius = row.radius;
            QCOMPARE(shownPadding(style), row.shownPadding);
            QCOMPARE(shownCornerRadius(style), row.shownRadius);
        }
        TextStyle none;
        // A style without ticker settings shows the ticker switched off, with starting values for
        // its other fields.
        QVERIFY(shownTicker(none) == (TickerSettings{false, 120, 1600, 160}));
        QCOMPARE(clampedTo(5000, tickerGapField), 4000.0);
        QCOMPARE(clampedTo(10, tickerWidthField), 64.0);
    }

    // Follows the settings through adding, moving and removing images and then choosing a folder.
    // Files and folder exclude each other: adding images clears the folder, and choosing a folder
    // empties the list.
    void slideshowActionsChangeTheListOrTheFolder() {
        SlideshowSettings s = shownSlideshow(nullptr);
        QVERIFY(s == SlideshowSettings());
        QCOMPARE(imageCountText(s), std::string());
        s.folder = FileRef("/pictures/old");
        addImages(s, {"/a/img10.png", "/b/img2.png", "/a/IMG3.jpg"});
        // One batch is sorted by file name, not by full path, which is why /b comes before /a.
        // Digits compare as numbers and case is ignored: 2, 3, 10.
        QCOMPARE(paths(s.files), (std::vector<std::string>{"/b/img2.png", "/a/IMG3.jpg", "/a/img10.png"}));
        QVERIFY(!s.folder);
        // A later batch is sorted by itself and appended, so the existing order is kept and img1
        // does not move to the front. A path already in the list is added again: 3 + 2 = 5 images.
        addImages(s, {"/c/img1.png", "/b/img2.png"});
        QCOMPARE(paths(s.files).back(), std::string("/b/img2.png"));
        QCOMPARE(imageCountText(s), std::string("5 images"));

        struct Move {
            int from, to;
            std::vector<std::string> order;
        };
        // The last two moves have a target just outside the list, -1 and 3, and must leave it
        // unchanged. That covers moving the first image up and the last one down.
        for (const Move& move : {Move{0, 1, {"2", "1", "3"}}, Move{2, 1, {"1", "3", "2"}},
                                 Move{0, -1, {"1", "2", "3"}}, Move{2, 3, {"1", "2", "3"}}}) {
            SlideshowSettings three({FileRef("1"), FileRef("2"), FileRef("3")}, std::nullopt);
            swapImages(three, move.from, move.to);
            QCOMPARE(paths(three.files), move.order);
        }
        SlideshowSettings one({FileRef("1"), FileRef("2")}, std::nullopt);
        // An index past the end is ignored, so only the second call removes something.
        removeImage(one, 5);
        removeImage(one, 0);
        QCOMPARE(paths(one.files), std::vector<std::string>{"2"});
        QCOMPARE(imageCountText(one), std::string("1 image"));

        // The interval is set to a value of its own first, to show that switching to a folder
        // replaces the files but keeps the other settings.
        one.intervalSeconds = 9;
        useFolder(one, "/pictures/show");
        QVERIFY(one.files.empty());
        QCOMPARE(one.folder->path, std::string("/pictures/show"));
        QCOMPARE(one.intervalSeconds, 9.0);
        QCOMPARE(imageCountText(one), std::string("Folder"));

        // Clamping leaves 1919.6 alone and rounding makes it 1920, while 10 is raised to the lower
        // limit of 16. The interval is not rounded, so its lower limit can be 0.5.
        QVERIFY(roundedInteger(clampedTo(1919.6, boxSideField)) == 1920);
        QVERIFY(roundedInteger(clampedTo(10, boxSideField)) == 16);
        QCOMPARE(clampedTo(0.2, intervalField), 0.5);
        QVERIFY(QString::fromStdString(imageFilter()).contains(QStringLiteral("*.png *.jpg *.jpeg")));
    }

    void colourSizesAndPageAudio() {
        QVERIFY(roundedInteger(clampedTo(10000, colourSideField)) == 7680);
        QVERIFY(roundedInteger(clampedTo(0, colourSideField)) == 1);
        // 1280.5 lies within the range, so this checks the rounding alone: a half goes up, to
        // 1281.
        QVERIFY(roundedInteger(clampedTo(1280.5, colourSideField)) == 1281);
        // Absent sizes draw at 1920 × 1080, yet the preset stores them: one edit, then none.
        SourceDescriptor colour(Uuid::random(), "Backdrop", SourceKind::color, std::string("#000000FF"));
        SourceDescriptor preset = colour;
        setColourSize(preset, 1920, 1080);
        QVERIFY(preset != colour);
        // Comparing whole descriptors shows that repeating the preset changes no field at all, so
        // the second use has nothing to record.
        SourceDescriptor again = preset;
        setColourSize(again, 1920, 1080);
        QVERIFY(again == preset);

        // A page without settings plays its sound, as the live source does; switching it off stores the
        // settings of a new page with the sound off.
        SourceDescriptor page(Uuid::random(), "Overlay", SourceKind::browser);
        QVERIFY(pageAudioShown(&page));
        // No source at all reads as sound off, unlike a page that merely has no settings.
        QVERIFY(!pageAudioShown(nullptr));
        setPageAudio(page, false);
        BrowserSettings expected("https://", 1280, 720, 30);
        expected.pageAudio = false;
        QVERIFY(page.browser == expected);
        // The comparison above only shows that the stored CSS equals that of newly built settings.
        // This check ties it to the default CSS itself.
        QCOMPARE(page.browser->css, std::string(BrowserSettings::defaultCSS));
        QVERIFY(!pageAudioShown(&page));
    }
};

DIVEZUZ_APP_SUITE(PropertiesRulesTest);
#include "PropertiesRulesTest.moc"
