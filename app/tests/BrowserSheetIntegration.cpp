// The browser source sheet in the main window with the real model and engine (CPU renderer) and the
// studio's WebKit pages: a fresh sheet cannot add; a page served by a private nginx on 127.0.0.1 is
// added under its host, fitted, and its box shows on stage; the size fields keep their range and
// whole pixels; a local file through "Local File…" names the source and "Use URL" forgets it; a typed
// file:// address is taken as the file it names (Return adds it), or says under the field why not.
#include "AppTestSupport.h"

#include "app/kit/Appearance.h"
#include "app/kit/FilePanel.h"
#include "app/kit/NumberField.h"
#include "app/model/AppModel.h"
#include "app/pickers/BrowserSourceSheet.h"
#include "app/shell/Studio.h"
#include "app/sidebar/SidebarView.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/PreviewView.h"
#include "tests/support/NginxHttp.h"
#include "tests/support/TempDir.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include <deque>

using namespace divezuz;
using namespace divezuz::pickers;
using sidebar::SidebarView;

namespace {

/// Answers each file question with the next path it was given; none when it has none left.
class ScriptedFilePanel final : public kit::FilePanel {
public:
    // The test queues a path just before a click that should pick a file. With the queue left
    // empty, the same click behaves like a file panel the user dismissed.
    std::deque<std::filesystem::path> files;
    QString lastFilter;
    std::optional<std::filesystem::path> chooseFolder(QWidget*, const QString&) override {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> chooseFile(QWidget*, const QString&,
                                                    const QString& filter) override {
        // Noted before the queue is looked at, so the filter can be checked even after a question
        // that got no answer.
        lastFilter = filter;
        if (files.empty()) return std::nullopt;
        auto next = files.front();
        files.pop_front();
        return next;
    }
    std::optional<std::filesystem::path> chooseSaveFile(QWidget*, const QString&, const QString&,
                                                        const QString&) override {
        return std::nullopt;
    }
};

// Opens the sheet through the sidebar's own "Browser…" menu entry and waits for it, up to 100
// rounds of 20 ms, about two seconds. The result can be null or a sheet that is still hidden, so
// callers check it themselves.
BrowserSourceSheet* openSheet(SidebarView& view) {
    // The menu has no parent, so this pointer owns it; it has to outlive the trigger on the next
    // line.
    std::unique_ptr<QMenu> menu(view.makeAddSourceMenu(nullptr));
    apptest::actionNamed(*menu, QStringLiteral("Browser…"))->trigger();
    BrowserSourceSheet* sheet = nullptr;
    for (int i = 0; i < 100 && !(sheet && sheet->isVisible()); ++i) {
        QTest::qWait(20);
        // Looked up again in each round, because the sheet may not exist yet in the first ones;
        // the cast gives null until there is one.
        sheet = qobject_cast<BrowserSourceSheet*>(view.openSheet("browserSheet"));
    }
    return sheet;
}

/// Whether `text` shows whole in the picker's field, where the style draws its current text (cut short
/// with an ellipsis when it is wider).
bool fitsField(QComboBox& picker, const QString& text) {
    // The option is filled by hand because QComboBox keeps its own filling method protected.
    // Editable and frame are copied too, since a style may place the edit field differently for
    // them.
    QStyleOptionComboBox option;
    option.initFrom(&picker);
    option.editable = picker.isEditable();
    option.frame = picker.hasFrame();
    option.currentText = text;
    const QRect field =
        picker.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &picker);
    return picker.fontMetrics().horizontalAdvance(text) <= field.width();
}

// Selecting the old text first makes the keys replace it: "5000" typed over "1280" gives 5000, not
// a longer number. Return then commits the value, which is when the range is checked.
void type(kit::NumberField* field, const QString& text) {
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), text);
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
}

} // namespace

class BrowserSheetIntegration : public QObject {
    Q_OBJECT
private slots:
    // One long scenario on a single studio. The steps build on each other: the sizes typed early
    // are those the added page must have, and sources added earlier are still there when later
    // ones are counted.
    void webPageAndLocalFile() {
        testing::TempDir site;
        // The box is fixed to all four edges, so the page is one flat colour at whatever size it
        // is drawn. The stage check further down looks for the same 20, 200, 90.
        testing::writeFile(site / "box.html", R"html(<!doctype html><html><body>
<div style="position: fixed; left: 0; top: 0; right: 0; bottom: 0; background: rgb(20, 200, 90)"></div>
</body></html>)html");
        testing::NginxHttp http(site.path(), 1);
        QVERIFY2(http.ok(), http.error().c_str());
        // The test keeps its own share of the panel, so it can queue paths and read the filter
        // after the panel is installed.
        auto panel = std::make_shared<ScriptedFilePanel>();
        kit::FilePanel::install(panel);

        testing::TempDir root;
        shell::Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root.path();
        options.renderer = ImageContext::Renderer::cpu;
        auto studio = std::make_unique<shell::Studio>(std::move(options));
        studio->previewHub().setAppActive(true);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        AppModel& m = studio->model();
        auto* view = studio->mainWindow().findChild<SidebarView*>();
        QVERIFY(view);

        // A fresh sheet: "https://", 1280 × 720, 30 fps, page audio on, nothing to add yet.
        BrowserSourceSheet* sheet = openSheet(*view);
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->urlField()->text(), QStringLiteral("https://"));
        QCOMPARE(sheet->widthField()->text(), QStringLiteral("1280"));
        QCOMPARE(sheet->heightField()->text(), QStringLiteral("720"));
        QCOMPARE(sheet->frameRates()->currentText(), QStringLiteral("30 fps"));
        QCOMPARE(sheet->frameRates()->count(), 4);
        // Each rate reads whole in the picker's text field, beside its arrow.
        for (int i = 0; i < sheet->frameRates()->count(); ++i)
            QVERIFY2(fitsField(*sheet->frameRates(), sheet->frameRates()->itemText(i)),
                     qPrintable(sheet->frameRates()->itemText(i)));
        QVERIFY(sheet->pageAudioToggle()->isChecked());
        QVERIFY(!sheet->addButton()->isEnabled());
        QCOMPARE(sheet->fileButton()->text(), QStringLiteral("Local File…"));
        for (bool dark : {false, true}) {
            studio->appearance().apply(dark ? kit::AppearanceSetting::dark : kit::AppearanceSetting::light);
            // Lets the event loop repaint in the new appearance before the picture is taken.
            QTest::qWait(150);
            apptest::saveScreen(dark ? QStringLiteral("picker-browser-empty-dark")
                                     : QStringLiteral("picker-browser-empty-light"),
                                sheet->frameGeometry());
        }
        // The loop ends in dark, while the next pictures and the brightness comparison of the
        // buttons need the light appearance.
        studio->appearance().apply(kit::AppearanceSetting::light);

        // The size fields keep their range and whole pixels.
        struct Typed {
            const char* text;
            std::int64_t stored;
        };
        // 5000 comes down to the upper limit 3840, 10 goes up to the lower limit 64, and 1280.9
        // loses its fraction instead of rounding to 1281. The last one also leaves the width at
        // 1280 for the page added below.
        for (const Typed& t : {Typed{"5000", 3840}, Typed{"10", 64}, Typed{"1280.9", 1280}}) {
            type(sheet->widthField(), QString::fromLatin1(t.text));
            QCOMPARE(sheet->state().width, t.stored);
            // The field must show the corrected number as well, not just store it.
            QCOMPARE(sheet->widthField()->text(), QString::number(t.stored));
        }
        type(sheet->heightField(), QStringLiteral("9999"));
        QCOMPARE(sheet->state().height, std::int64_t(2160));
        // Puts back the height that the added source is compared with later.
        type(sheet->heightField(), QStringLiteral("720"));

        // A file address that names nothing says why under the field, and "Add" stays off.
        sheet->urlField()->setFocus();
        sheet->urlField()->selectAll();
        QTest::keyClicks(sheet->urlField(),
                         QString::fromStdString("file://" + (site / "gone.html").string()));
        // Checked straight after the keys: the button and the problem text follow the typing,
        // without waiting for Return.
        QVERIFY(!sheet->addButton()->isEnabled());
        QVERIFY(sheet->problemLabel()->isVisible());
        QVERIFY2(sheet->problemLabel()->text().startsWith(QStringLiteral("There is no file at ")),
                 qPrintable(sheet->problemLabel()->text()));
        // A disabled "Add" looks disabled: its words are lighter than those of "Cancel".
        auto darkest = [](QWidget* w) {
            const QImage image = w->grab().toImage();
            // Starts at 765, the sum for pure white, and falls towards 0 for black. On a light
            // button the darkest pixel belongs to the words, so the measure suits the light
            // appearance.
            int least = 3 * 255;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    least = std::min(least, c.red() + c.green() + c.blue());
                }
            return least;
        };
        // A gap of 150 in the sum is 50 per channel on average, enough to tell greyed words from
        // slight differences in how the letters are smoothed.
        QVERIFY2(darkest(sheet->addButton()) > darkest(sheet->cancelButton()) + 150,
                 qPrintable(QStringLiteral("%1 %2")
                                .arg(darkest(sheet->addButton()))
                                .arg(darkest(sheet->cancelButton()))));
        QTest::qWait(150);
        apptest::saveScreen(QStringLiteral("picker-browser-missing-file-light"), sheet->frameGeometry());
        // Return must not get past the disabled "Add": the sheet stays open.
        QTest::keyClick(sheet->urlField(), Qt::Key_Return);
        QVERIFY(sheet->isVisible());
        const QString address = QString::fromStdString(http.origin(0) + "/box.html");
        sheet->urlField()->selectAll();
        QTest::keyClicks(sheet->urlField(), address);
        QVERIFY(sheet->addButton()->isEnabled());
        QVERIFY(!sheet->problemLabel()->isVisible());
        QTest::qWait(150);
        apptest::saveScreen(QStringLiteral("picker-browser-filled-light"), sheet->frameGeometry());
        // Return in the address field does the work of "Add" once the address is usable.
        QTest::keyClick(sheet->urlField(), Qt::Key_Return);
        QTRY_VERIFY(!view->browserSheetShown());
        // The name is the host alone, without scheme or path.
        QTRY_VERIFY(apptest::sourceNamed(m, "127.0.0.1"));
        const SourceDescriptor page = *apptest::sourceNamed(m, "127.0.0.1");
        QVERIFY(page.kind == SourceKind::browser);
        QVERIFY(page.browser);
        QCOMPARE(QString::fromStdString(page.browser->url), address);
        QCOMPARE(page.browser->width, std::int64_t(1280));
        QCOMPARE(page.browser->height, std::int64_t(720));
        QCOMPARE(page.browser->fps, std::int64_t(30));
        QVERIFY(page.browser->pageAudio);
        QCOMPARE(m.undoLabel().value_or(""), std::string("Add Browser"));
        // The new layer is the last of the scene's items; its source is compared first, so the
        // layout checks are about the right layer.
        const SceneItem& layer = m.editingScene()->items.back();
        QCOMPARE(layer.sourceID, page.id);
        // The page is fitted on both canvases, not just on the one being edited.
        QCOMPARE(layer.layout(CanvasID::landscape), ItemLayout::fitted());
        QCOMPARE(layer.layout(CanvasID::vertical), ItemLayout::fitted());
        window::PreviewView* stage = studio->mainView().stage();
        // Reads the one pixel in the middle of the stage, which a fitted layer covers. Each
        // channel may be off by up to 15, so small colour changes on the way to the screen do not
        // matter.
        auto boxOnStage = [&] {
            const QColor c = stage->grab().toImage().pixelColor(stage->width() / 2, stage->height() / 2);
            return std::abs(c.red() - 20) < 16 && std::abs(c.green() - 200) < 16 &&
                   std::abs(c.blue() - 90) < 16;
        };
        // The page has to be loaded, drawn and composited first, so it gets a minute instead of
        // QTest's usual five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(boxOnStage(), 60000);
        apptest::saveScreenshot(studio->mainWindow(), QStringLiteral("picker-browser-page-on-stage"));

        // "Local File…": named after the file, the address field off until "Use URL".
        sheet = openSheet(*view);
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->urlField()->text(), QStringLiteral("https://"));
        // No path is queued, so this click is a dismissed panel: the filter is recorded and the
        // sheet keeps having no file.
        QTest::mouseClick(sheet->fileButton(), Qt::LeftButton);
        QCOMPARE(panel->lastFilter, QStringLiteral("Web pages (*.html *.htm *.xhtml)"));
        QVERIFY(!sheet->state().file);
        panel->files.push_back(site / "box.html");
        QTest::mouseClick(sheet->fileButton(), Qt::LeftButton);
        QVERIFY(sheet->state().file);
        QCOMPARE(sheet->fileButton()->text(), QStringLiteral("Use URL"));
        QCOMPARE(sheet->fileLabel()->text(), QStringLiteral("box.html"));
        QVERIFY(!sheet->urlField()->isEnabled());
        QVERIFY(sheet->addButton()->isEnabled());
        studio->appearance().apply(kit::AppearanceSetting::dark);
        QTest::qWait(150);
        apptest::saveScreen(QStringLiteral("picker-browser-file-dark"), sheet->frameGeometry());
        // The same button now reads "Use URL", and this click drops the file.
        QTest::mouseClick(sheet->fileButton(), Qt::LeftButton);
        QVERIFY(!sheet->state().file);
        QVERIFY(!sheet->fileLabel()->isVisible());
        QVERIFY(!sheet->addButton()->isEnabled());
        // The earlier answer took its path out of the queue, so it is queued again.
        panel->files.push_back(site / "box.html");
        QTest::mouseClick(sheet->fileButton(), Qt::LeftButton);
        // Turned off to show that the choice reaches the source; the page added before had it on.
        sheet->pageAudioToggle()->setChecked(false);
        QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
        QTRY_VERIFY(apptest::sourceNamed(m, "box.html"));
        const SourceDescriptor local = *apptest::sourceNamed(m, "box.html");
        // The fallback turns an absent file into a failed comparison instead of a read from an
        // empty optional.
        QCOMPARE(local.browser->localFile.value_or(FileRef()).path, (site / "box.html").string());
        QCOMPARE(local.browser->url, std::string("https://"));
        QVERIFY(!local.browser->pageAudio);

        // A typed file address is the file it names: Return adds it, named after the file.
        sheet = openSheet(*view);
        QVERIFY(sheet && sheet->isVisible());
        const QString typedFile = QString::fromStdString("file://" + (site / "box.html").string());
        sheet->urlField()->setFocus();
        sheet->urlField()->selectAll();
        QTest::keyClicks(sheet->urlField(), typedFile);
        QVERIFY(sheet->addButton()->isEnabled());
        QVERIFY(!sheet->problemLabel()->isVisible());
        // A source called "box.html" exists already, so a lookup by name could find the old one.
        // The count and the last entry identify the new one.
        const std::size_t before = m.collection().sources.size();
        QTest::keyClick(sheet->urlField(), Qt::Key_Return);
        QTRY_VERIFY(!view->browserSheetShown());
        QCOMPARE(m.collection().sources.size(), before + 1);
        const SourceDescriptor typed = m.collection().sources.back();
        QCOMPARE(typed.name, std::string("box.html"));
        QCOMPARE(typed.browser->localFile.value_or(FileRef()).path, (site / "box.html").string());
        QCOMPARE(QString::fromStdString(typed.browser->url), typedFile);

        // Cancelled: nothing added.
        const std::size_t sources = m.collection().sources.size();
        sheet = openSheet(*view);
        QVERIFY(sheet);
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!view->browserSheetShown());
        QCOMPARE(m.collection().sources.size(), sources);
        // The panel is installed for the whole process, so it is taken out again at the end.
        kit::FilePanel::install(nullptr);
    }
};

DIVEZUZ_APP_SUITE(BrowserSheetIntegration);
#include "BrowserSheetIntegration.moc"
